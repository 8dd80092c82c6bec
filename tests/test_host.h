// A host for tests: real files under a temporary directory, a fixed clock, no real sleeping,
// captured console output, a set environment, any single operation made to fail, and a
// fault at one step of the run: the run stopped dead there, an error once or from there on,
// a short write, or a power cut that loses what was not flushed; and a peer (the mailer, the
// tosser) acting right before any step.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
  kRenameNew,
  kMakeDirectory,
  kRemoveDirectory,
  kFindFirst,
  kFindNext,
  kFreeSpace,
  kLock,
  kTruncate,
  kSameFile,
  kFlushFile,
  kFlushDirectory,
};

const char* HostOpName(HostOp op);

// What happens at step `at` of the run (file operations counted from 1 in one sequence).
struct HostFault {
  enum Kind {
    kStop,         // that operation and every later one does nothing and fails, as after a kill
    kErrorOnce,    // that operation fails with `error`
    kErrorOnward,  // that operation and every later one it applies to fails with `error`
    kShortWrite,   // that operation, a write, puts down half its bytes and says so
    // As kStop, and CutPower() then puts the tree back to what was on disk: every file to
    // what its last flush left (as it stood when armed, for a file that was there then).
    kPowerCut,
  };
  Kind kind = kStop;
  int64_t at = 1;
  int error = dos_error::kGeneralFailure;
  // For kErrorOnward: only operations that take disk space (writes, creates, new
  // directories) fail, and free space reads 0, as on a full disk.
  bool onlyGrowing = false;
  // For kPowerCut: names made and removed are kept in the order they were made, as ext4 and
  // XFS keep them; when false, a directory also goes back to the names its last flush left.
  bool orderedMetadata = true;
  // For kPowerCut without ordered metadata: a rename stands only when both its directories
  // were flushed after it; otherwise it is undone as a whole, the source name back and the
  // target name holding what it held before.
  bool renameWhole = false;
};

// One file operation as the run made it.
struct HostStep {
  HostOp op;
  std::string path;      // the path, or the path the handle was opened with
  bool growing = false;  // would take disk space
  int32_t count = 0;     // bytes asked for, for Read and Write
};

class TestHost : public PosixHost {
 public:
  // currentDirectory: host directory for relative paths and drive 0; calls: the system
  // calls under the host's file operations.
  explicit TestHost(const std::string& currentDirectory, PosixCalls calls = {});
  ~TestHost() override;

  // The fixed clock: 22 Dec 2026 (a Tuesday), 12:00:00 unless a test sets it.
  HostDate date{22, 12, 2026, 2};
  HostTime time{12, 0, 0, 0};
  std::map<std::string, std::string> env;
  std::string programPath = "C:\\ZELT\\ZELT.EXE";
  std::string console;               // everything written to the console
  std::string document;              // everything written as the run's document (-JSON)
  int waitedSeconds = 0;             // total of every Wait
  std::optional<int64_t> freeSpace;  // when set, every drive reports it
  bool terminal = false;             // what ConsoleIsTerminal answers
  bool keepSteps = false;            // when set, steps() records every file operation
  // The run's process id when set (else this test process's), and the ids of processes that
  // have ended: a host for the run after a stopped one says the stopped run is gone.
  std::optional<int> processId;
  std::set<int> endedProcesses;
  // Called right before every file operation with its step number (counted as Steps()
  // counts): what another program of the node does at that moment, on the files directly.
  std::function<void(int64_t step)> peer;

  // Makes an operation fail with a DOS error: the (skip + 1)-th call of op whose path
  // contains pathPart (for Read, Write, Seek and Close: the path the handle was opened with;
  // empty matches any) fails, and so do the next times - 1 matching calls.
  void Fail(HostOp op, int error, const std::string& pathPart = "", int skip = 0, int times = 1);
  void ClearFailures() { failures_.clear(); }
  // How many calls of op have been made so far.
  int Calls(HostOp op) const;

  // Counts steps (and records them, with keepSteps) from the next file operation on.
  void CountFromHere() {
    step_ = 0;
    steps_.clear();
  }
  // Arms one fault, its step counted from the next file operation; for kPowerCut, what
  // the tree holds now counts as on disk.
  void Arm(const HostFault& fault);
  // File operations made so far, and whether the armed fault has taken effect.
  int64_t Steps() const { return step_; }
  bool FaultFired() const { return fired_; }
  bool Stopped() const { return stopped_; }
  const std::vector<HostStep>& steps() const { return steps_; }
  // Closes every descriptor the run left open, as the system does when a process ends.
  void CloseLeftHandles();
  // After a kPowerCut that fired: the tree under the current directory as the disk holds it
  // when the power comes back. Nothing otherwise.
  void CutPower();

  // Thrown when a stopped run goes on calling the host without end: a killed run makes no
  // calls at all, so the run cannot be left to spin.
  struct Runaway {};
  static constexpr int64_t kMaxStepsAfterStop = 100000;

  std::string ProgramPath() override { return programPath; }
  std::optional<std::string> GetEnv(const std::string& name) override;
  HostDate Today() override { return date; }
  HostTime Now() override { return time; }
  void Wait(int seconds) override { waitedSeconds += seconds; }
  void Console(const std::string& text) override;
  bool ConsoleIsTerminal() override { return terminal; }
  void ConsoleToErrors() override {}
  void Document(const std::string& text) override { document += text; }
  int ProcessId() override { return processId ? *processId : PosixHost::ProcessId(); }
  bool ProcessRuns(int pid) override {
    return endedProcesses.count(pid) == 0 && PosixHost::ProcessRuns(pid);
  }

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
  int LockFile(int handle, const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  int64_t SizeWhileNamed(int handle, const std::string& path) override;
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
  enum class Effect { kNone, kFail, kShortWrite };
  // Counts the operation and tells what the armed fault or a Fail() makes of it; for
  // kFail the error is set.
  Effect Step(HostOp op, const std::string& path, bool growing = false, int32_t count = 0);
  // True (and the error set) when a Fail() matches this call.
  bool Injected(HostOp op, const std::string& path);
  // The path a handle was opened with (empty for an unknown handle).
  std::string PathOf(int handle) const;

  // What the disk holds while a kPowerCut is armed. A file is known by a number of its own,
  // so that a removed one can come back and a reused inode is not taken for it.
  struct Disk {
    struct Name {
      int file = -1;  // -1: a directory
      bool operator==(const Name&) const = default;
    };
    std::map<uint64_t, int> files;     // inode of a file there now -> its number
    std::vector<std::string> flushed;  // by number: the content its last flush left
    std::map<std::string, std::map<std::string, Name>> names;  // directory -> flushed names
    std::map<std::string, int64_t> flushedAt;                  // directory -> step of its flush
    struct Renamed {
      int64_t at = 0;
      std::string fromKey, fromName, toKey, toName;
      int file = -1;
      std::optional<int> replaced;  // the file the target name held before
      bool sourceOnDisk = false;    // the source name was on disk when it went
    };
    std::vector<Renamed> renames;
  };
  // Records a rename for the cut, from the paths as the names stand before it.
  std::optional<Disk::Renamed> RenameBefore(const std::string& from, const std::string& to);
  void RenameAfter(std::optional<Disk::Renamed> renamed, const std::string& to);
  // Undoes, in the flushed names, each rename whose directories were not both flushed after it.
  void UndoLooseRenames();
  // The directory's key in Disk::names: its host path below the current directory.
  std::string KeyOf(const std::string& hostPath) const;
  // The number of the file at a host path, a fresh one (nothing flushed) when unknown.
  int FileAt(const std::string& hostPath);
  std::map<std::string, Disk::Name> NamesIn(const std::string& key);
  void PutBack(const std::string& key);

  std::string HostOf(const std::string& key) const;

  std::string root_;
  std::optional<Disk> disk_;
  std::map<int, int> readers_;  // handle -> a descriptor of our own on its file, for a flush

  std::vector<Failure> failures_;
  std::map<int, std::string> handlePaths_;
  std::map<HostOp, int> calls_;
  std::string lastPattern_;
  std::optional<HostFault> fault_;
  int64_t step_ = 0;
  bool fired_ = false;
  bool stopped_ = false;
  std::vector<HostStep> steps_;
};

}  // namespace zelt
