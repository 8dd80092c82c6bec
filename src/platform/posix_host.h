// The real host on a POSIX system: the file operations, made through the system-call table on
// the host paths that the path resolver maps DOS-form paths to.
//
// Drive letters come from ZELT_DRIVE_<LETTER> (looked up through GetEnv); both "\" and "/"
// separate components; every component is resolved ignoring ASCII case; names that are not
// 8.3 names are invisible to directory searches. Found entries carry the attribute 0x10 for
// directories and 0 for plain files; names are reported upper-cased.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/posix_calls.h"

namespace zelt {

struct ResolvedPath;

class PosixHost : public Host {
 public:
  // currentDirectory: the host directory that relative paths and drive 0 stand on; empty
  // means the process's working directory.
  // calls: the system calls every file operation goes through.
  explicit PosixHost(std::string currentDirectory = {}, PosixCalls calls = {});
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  std::string ProgramPath() override;
  std::optional<std::string> GetEnv(const std::string& name) override;
  HostDate Today() override;
  HostTime Now() override;
  void Wait(int seconds) override;
  int Open(const std::string& path, OpenMode mode) override;
  int32_t Read(int handle, void* buffer, int32_t count) override;
  int32_t Write(int handle, const void* buffer, int32_t count) override;
  int64_t Seek(int handle, int64_t offset, SeekFrom from) override;
  int Close(int handle) override;
  int Truncate(int handle, int64_t size) override;
  int FlushFile(int handle) override;
  int FlushDirectory(const std::string& path) override;
  int Delete(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameNew(const std::string& from, const std::string& to) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  int64_t SizeWhileNamed(int handle, const std::string& path) override;
  int LockFile(int handle, const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int RemoveDirectory(const std::string& path) override;
  int FindFirst(const std::string& pattern, int attributes, FindEntry& entry) override;
  int FindNext(FindEntry& entry) override;
  void FindClose(FindEntry& entry) override;
  int64_t FreeSpace(int drive) override;
  int CurrentDrive() override;
  void Console(const std::string& text) override;
  bool ConsoleIsTerminal() override;
  void ConsoleToErrors() override;
  void Document(const std::string& text) override;
  std::string DriveProblem(const std::string& path) override;
  int LastError() override;

  // The host path a DOS-form path resolves to (existing components in their on-disk case,
  // a missing last component as written), or none when the drive is not mapped or the
  // path holds a NUL.
  std::optional<std::string> HostPath(const std::string& dosPath) override;
  std::string DosPath(const std::string& hostPath) override;
  int ProcessId() override;
  bool ProcessRuns(int pid) override;

 protected:
  void SetLastError(int error) { lastError_ = error; }

 private:
  struct Impl;
  int MoveName(const std::string& from, const std::string& to, bool replace);
  // The rename itself, with the name cache told of it: 0, or -1 with errno set.
  int MoveResolved(const ResolvedPath& source, const ResolvedPath& target, bool replace);
  std::unique_ptr<Impl> impl_;
  int lastError_ = 0;
  int terminal_ = -1;  // isatty of the console once asked: -1 not yet, else 0 or 1
  bool consoleToErrors_ = false;
};

// Keeps the process running when the reader of its console goes away early (a pipe into
// `head -1`): console writes then fail quietly and the run finishes its work, its log and its
// busy flag. A standard stream that is closed altogether gets /dev/null, so that no file the
// run opens takes its number. For the programs' entry; the rest of the process is left as
// it is.
void IgnoreBrokenConsole();

}  // namespace zelt
