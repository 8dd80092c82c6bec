/*
 * Wraps the POSIX calls so that a chosen one fails, ends every call after it or writes short. The
 * wrappers that Table hands out, all but the clock, go through Step, which counts the call, may
 * record it and decides its effect before the real call is made. How far the fault has come is
 * kept in the object and shared by the wrappers, which point back to it, so it must outlive the
 * table.
 */
#include "syscall_faults.h"

#include <cerrno>

#include "test_host.h"

namespace zelt {

// Tells whether a call counts towards fault_.at. A short write needs two bytes or more, since half
// of one byte would be nothing.
bool ActsAt(SyscallFault::Kind kind, const SyscallStep& step) {
  switch (kind) {
    case SyscallFault::kStop:
    case SyscallFault::kErrorOnce:
      return true;
    case SyscallFault::kErrorOnward:
      return step.growing;
    case SyscallFault::kShortWrite:
      return std::string(step.name) == "write" && step.count >= 2;
  }
  return false;
}

SyscallFaults::Effect SyscallFaults::Step(const char* name, const std::string& path, bool growing,
                                          size_t count) {
  ++calls_;
  const SyscallStep step{name, path, growing, count};
  // Done before the armed_ check, so a run without a fault can list its calls too.
  if (keep_) steps_.push_back(step);
  if (!armed_) return Effect::kNone;
  if (stopped_) {
    // A killed run makes no calls at all, so the run cannot be left to spin.
    if (calls_ > TestHost::kMaxStepsAfterStop) throw TestHost::Runaway{};
    errno = EIO;
    return Effect::kFail;
  }
  // Second half of a short write: the caller that comes back with the rest gets ENOSPC.
  if (failNextWrite_ && std::string(name) == "write") {
    failNextWrite_ = false;
    errno = ENOSPC;
    return Effect::kFail;
  }
  // acting_ goes up only for calls that ActsAt accepts. With kErrorOnward and at 3, two growing
  // calls pass and the third and later ones fail, while reads in between go through.
  if (!ActsAt(fault_.kind, step) || ++acting_ < fault_.at) return Effect::kNone;
  switch (fault_.kind) {
    case SyscallFault::kStop:
      stopped_ = fired_ = true;
      errno = EIO;
      return Effect::kFail;
    case SyscallFault::kErrorOnce:
      // acting_ keeps counting past at, so the equality limits the fault to one call.
      if (acting_ != fault_.at) break;
      fired_ = true;
      errno = fault_.error;
      return Effect::kFail;
    case SyscallFault::kErrorOnward:
      fired_ = true;
      errno = fault_.error;
      return Effect::kFail;
    case SyscallFault::kShortWrite:
      if (acting_ != fault_.at) break;
      fired_ = failNextWrite_ = true;
      return Effect::kShortWrite;
  }
  return Effect::kNone;
}

PosixCalls SyscallFaults::Table() {
  PosixCalls real;
  PosixCalls table;
  auto fails = [this](const char* name, const std::string& path, bool growing = false) {
    return Step(name, path, growing) == Effect::kFail;
  };
  table.open = [=](const char* path, int flags, mode_t mode) {
    struct stat info {};
    // Opening with O_CREAT grows the disk only when the name is not there yet. This direct lstat
    // is no step, and it runs before fails so that it cannot overwrite the fault's errno.
    const bool growing = (flags & O_CREAT) != 0 && ::lstat(path, &info) != 0;
    return fails("open", path, growing) ? -1 : real.open(path, flags, mode);
  };
  table.read = [=, this](int fd, void* buffer, size_t count) -> ssize_t {
    if (Step("read", "", false, count) == Effect::kFail) return -1;
    return real.read(fd, buffer, count);
  };
  table.write = [=, this](int fd, const void* buffer, size_t count) -> ssize_t {
    switch (Step("write", "", count > 0, count)) {
      case Effect::kFail:
        return -1;
      case Effect::kShortWrite:
        // Of 5 bytes, 2 are written and the caller is told 2.
        return real.write(fd, buffer, count / 2);
      case Effect::kNone:
        break;
    }
    return real.write(fd, buffer, count);
  };
  table.lseek = [=](int fd, off_t offset, int whence) -> off_t {
    return fails("lseek", "") ? -1 : real.lseek(fd, offset, whence);
  };
  table.ftruncate = [=](int fd, off_t size) {
    return fails("ftruncate", "") ? -1 : real.ftruncate(fd, size);
  };
  // The descriptor goes whatever close says, and a killed run's go all the same.
  table.close = [=](int fd) {
    const bool failed = fails("close", "");
    // The real close may change errno, so the fault's value is kept and put back.
    const int saved = errno;
    const int closed = real.close(fd);
    if (!failed) return closed;
    errno = saved;
    return -1;
  };
  table.fstat = [=](int fd, struct stat* info) {
    return fails("fstat", "") ? -1 : real.fstat(fd, info);
  };
  table.stat = [=](const char* path, struct stat* info) {
    return fails("stat", path) ? -1 : real.stat(path, info);
  };
  table.lstat = [=](const char* path, struct stat* info) {
    return fails("lstat", path) ? -1 : real.lstat(path, info);
  };
  table.opendir = [=](const char* path) -> DIR* {
    return fails("opendir", path) ? nullptr : real.opendir(path);
  };
  table.readdir = [=](DIR* dir) -> dirent* {
    // The end of a directory is a null pointer too; only errno tells this failure apart.
    return fails("readdir", "") ? nullptr : real.readdir(dir);
  };
  table.closedir = [=](DIR* dir) {
    const bool failed = fails("closedir", "");
    const int saved = errno;
    const int closed = real.closedir(dir);
    if (!failed) return closed;
    errno = saved;
    return -1;
  };
  table.rename = [=](const char* from, const char* to) {
    return fails("rename", from) ? -1 : real.rename(from, to);
  };
  table.renameat2 = [=](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    return fails("renameat2", from) ? -1 : real.renameat2(fromDir, from, toDir, to, flags);
  };
  table.link = [=](const char* from, const char* to) {
    return fails("link", to, true) ? -1 : real.link(from, to);
  };
  table.unlink = [=](const char* path) { return fails("unlink", path) ? -1 : real.unlink(path); };
  table.mkdir = [=](const char* path, mode_t mode) {
    return fails("mkdir", path, true) ? -1 : real.mkdir(path, mode);
  };
  table.rmdir = [=](const char* path) { return fails("rmdir", path) ? -1 : real.rmdir(path); };
  table.statvfs = [=, this](const char* path, struct statvfs* info) {
    // Under kErrorOnward a fault here is not returned as an error. The call still counts as a
    // growing one and may itself set fired_, after which the real figures come back with no free
    // blocks.
    const bool full = armed_ && !stopped_ && fault_.kind == SyscallFault::kErrorOnward;
    if (fails("statvfs", path, true) && !full) return -1;
    const int got = real.statvfs(path, info);
    // A full disk still answers, with no space left.
    if (got == 0 && fired_ && full) info->f_bavail = info->f_bfree = 0;
    return got;
  };
  table.flock = [=](int fd, int operation) {
    return fails("flock", "") ? -1 : real.flock(fd, operation);
  };
  // A clock well ahead of every stamp the run makes, going on by a step per look: the host's
  // directory cache then decides alike in every run, so call N of one run is call N of the next.
  timespec start{};
  real.clock_gettime(CLOCK_REALTIME, &start);
  const int64_t ahead = (static_cast<int64_t>(start.tv_sec) + 10) * 1'000'000'000 + start.tv_nsec;
  // The count of looks lives in the lambda and bypasses Step, so reading the clock neither fails
  // nor shifts the number of a call. The third look gives ahead plus 3000 ns.
  table.clock_gettime = [ahead, looks = int64_t{0}](clockid_t, timespec* now) mutable {
    const int64_t at = ahead + ++looks * 1000;
    now->tv_sec = static_cast<time_t>(at / 1'000'000'000);
    now->tv_nsec = static_cast<long>(at % 1'000'000'000);
    return 0;
  };
  return table;
}

}  // namespace zelt
