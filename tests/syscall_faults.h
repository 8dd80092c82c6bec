// A table of the POSIX host's system calls for tests: every call counted (and kept, when
// asked), and one of them made to fail: the run stopped dead there, an errno once or from
// there on, or a write cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix_host.h"

namespace zelt {

struct SyscallFault {
  enum Kind {
    kStop,         // that call and every later one does nothing and fails with EIO, as after a
                   // kill; descriptors are closed all the same, as the system does then
    kErrorOnce,    // that call fails with `error`
    kErrorOnward,  // that call and every later one that takes disk space fails with `error`;
                   // statvfs tells of no free space
    kShortWrite,   // that write puts down half its bytes, the next write fails with ENOSPC
  };
  Kind kind = kStop;
  int64_t at = 1;  // counted among the calls the kind acts at, from 1
  int error = EIO;
};

// One system call as a run made it.
struct SyscallStep {
  const char* name;
  std::string path;      // the path, or empty for a call on a descriptor
  bool growing = false;  // would take disk space
  size_t count = 0;      // bytes asked for, for read and write
};

// Whether a fault of this kind can act at the call: the n-th such call is the one it fails,
// so that calls of other kinds a run makes more or less often do not move it.
bool ActsAt(SyscallFault::Kind kind, const SyscallStep& step);

class SyscallFaults {
 public:
  // The table; this object must outlive every host made with it.
  PosixCalls Table();

  // Counts (and keeps) calls from the next one on.
  void Record() {
    keep_ = true;
    Reset();
  }
  // Arms one fault, its call counted from the next one.
  void Arm(const SyscallFault& fault) {
    keep_ = false;
    Reset();
    fault_ = fault;
    armed_ = true;
  }
  // Every later call is the system's own again.
  void Disarm() { armed_ = false; }
  bool Fired() const { return fired_; }
  // Whether the run made fewer calls the armed kind acts at than the fault waits for.
  bool NotReached() const { return !fired_ && acting_ < fault_.at; }
  const std::vector<SyscallStep>& steps() const { return steps_; }

 private:
  enum class Effect { kNone, kFail, kShortWrite };
  // Counts the call and tells what the armed fault makes of it; for kFail errno is set.
  Effect Step(const char* name, const std::string& path, bool growing = false, size_t count = 0);
  void Reset() {
    calls_ = acting_ = 0;
    steps_.clear();
    fired_ = stopped_ = failNextWrite_ = false;
  }

  SyscallFault fault_;
  bool armed_ = false;
  bool keep_ = false;
  int64_t calls_ = 0;
  int64_t acting_ = 0;  // calls the armed kind acts at
  bool fired_ = false;
  bool stopped_ = false;
  bool failNextWrite_ = false;
  std::vector<SyscallStep> steps_;
};

}  // namespace zelt
