// A host for tests: real files under a temporary directory, a fixed clock, no real sleeping,
// captured console output, a set environment, and any single operation made to fail.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_host.h"

namespace zelt {

enum class HostOp {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kClose,
  kDelete,
  kRename,
  kMakeDirectory,
  kRemoveDirectory,
  kFindFirst,
  kFindNext,
  kFreeSpace,
  kLock,
  kTruncate,
};

class TestHost : public PosixHost {
 public:
  // currentDirectory: host directory for relative paths and drive 0.
  explicit TestHost(const std::string& currentDirectory);

  // The fixed clock: 22 Dec 2026 (a Tuesday), 12:00:00 unless a test sets it.
  HostDate date{22, 12, 2026, 2};
  HostTime time{12, 0, 0, 0};
  std::map<std::string, std::string> env;
  std::string programPath = "C:\\ZELT\\ZELT.EXE";
  std::string console;               // everything written to the console
  int waitedSeconds = 0;             // total of every Wait
  std::optional<int64_t> freeSpace;  // when set, every drive reports it
  bool terminal = false;             // what ConsoleIsTerminal answers

  // Makes an operation fail with a DOS error: the (skip + 1)-th call of op whose path
  // contains pathPart (for Read, Write, Seek and Close: the path the handle was opened with;
  // empty matches any) fails, and so do the next times - 1 matching calls.
  void Fail(HostOp op, int error, const std::string& pathPart = "", int skip = 0, int times = 1);
  void ClearFailures() { failures_.clear(); }
  // How many calls of op have been made so far.
  int Calls(HostOp op) const;

  std::string ProgramPath() override { return programPath; }
  std::optional<std::string> GetEnv(const std::string& name) override;
  HostDate Today() override { return date; }
  HostTime Now() override { return time; }
  void Wait(int seconds) override { waitedSeconds += seconds; }
  void Console(const std::string& text) override { console += text; }
  bool ConsoleIsTerminal() override { return terminal; }

  int Open(const std::string& path, OpenMode mode) override;
  int32_t Read(int handle, void* buffer, int32_t count) override;
  int32_t Write(int handle, const void* buffer, int32_t count) override;
  int64_t Seek(int handle, int64_t offset, SeekFrom from) override;
  int Close(int handle) override;
  int Truncate(int handle, int64_t size) override;
  int Delete(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int LockFile(int handle, const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int RemoveDirectory(const std::string& path) override;
  int FindFirst(const std::string& pattern, int attributes, FindEntry& entry) override;
  int FindNext(FindEntry& entry) override;
  int64_t FreeSpace(int drive) override;

 private:
  struct Failure {
    HostOp op;
    int error;
    std::string pathPart;
    int skip;
    int times;
  };
  // True (and the error set) when this call is to fail.
  bool Injected(HostOp op, const std::string& path);
  // The path a handle was opened with (empty for an unknown handle).
  std::string PathOf(int handle) const;

  std::vector<Failure> failures_;
  std::map<int, std::string> handlePaths_;
  std::map<HostOp, int> calls_;
  std::string lastPattern_;
};

}  // namespace zelt
