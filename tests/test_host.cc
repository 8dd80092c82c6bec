#include "test_host.h"

#include <sys/stat.h>

namespace zelt {

const char* HostOpName(HostOp op) {
  switch (op) {
    case HostOp::kOpen:
      return "Open";
    case HostOp::kRead:
      return "Read";
    case HostOp::kWrite:
      return "Write";
    case HostOp::kSeek:
      return "Seek";
    case HostOp::kClose:
      return "Close";
    case HostOp::kDelete:
      return "Delete";
    case HostOp::kRename:
      return "Rename";
    case HostOp::kRenameNew:
      return "RenameNew";
    case HostOp::kMakeDirectory:
      return "MakeDirectory";
    case HostOp::kRemoveDirectory:
      return "RemoveDirectory";
    case HostOp::kFindFirst:
      return "FindFirst";
    case HostOp::kFindNext:
      return "FindNext";
    case HostOp::kFreeSpace:
      return "FreeSpace";
    case HostOp::kSameFile:
      return "SameFile";
    case HostOp::kLock:
      return "Lock";
    case HostOp::kTruncate:
      return "Truncate";
  }
  return "?";
}

TestHost::TestHost(const std::string& currentDirectory, PosixCalls calls)
    : PosixHost(currentDirectory, std::move(calls)) {}

TestHost::~TestHost() = default;

void TestHost::Fail(HostOp op, int error, const std::string& pathPart, int skip, int times) {
  failures_.push_back(Failure{op, error, pathPart, skip, times});
}

int TestHost::Calls(HostOp op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

std::optional<std::string> TestHost::GetEnv(const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

void TestHost::Console(const std::string& text) {
  if (!stopped_) console += text;
}

void TestHost::CloseLeftHandles() {
  for (const auto& [handle, path] : handlePaths_) PosixHost::Close(handle);
  handlePaths_.clear();
}

std::string TestHost::PathOf(int handle) const {
  auto it = handlePaths_.find(handle);
  return it == handlePaths_.end() ? std::string() : it->second;
}

bool TestHost::Injected(HostOp op, const std::string& path) {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->op != op) continue;
    if (!it->pathPart.empty() && path.find(it->pathPart) == std::string::npos) continue;
    if (it->skip > 0) {
      --it->skip;
      return false;
    }
    SetLastError(it->error);
    if (--it->times <= 0) failures_.erase(it);
    return true;
  }
  return false;
}

TestHost::Effect TestHost::Step(HostOp op, const std::string& path, bool growing, int32_t count) {
  ++calls_[op];
  ++step_;
  if (peer) peer(step_);
  if (keepSteps) steps_.push_back(HostStep{op, path, growing, count});
  if (stopped_) {
    if (step_ - fault_->at > kMaxStepsAfterStop) throw Runaway{};
    SetLastError(dos_error::kGeneralFailure);
    return Effect::kFail;
  }
  if (fault_ && step_ >= fault_->at) {
    const HostFault& f = *fault_;
    switch (f.kind) {
      case HostFault::kStop:
        stopped_ = fired_ = true;
        SetLastError(dos_error::kGeneralFailure);
        return Effect::kFail;
      case HostFault::kErrorOnce:
        if (step_ == f.at) {
          fired_ = true;
          SetLastError(f.error);
          return Effect::kFail;
        }
        break;
      case HostFault::kErrorOnward:
        if (!f.onlyGrowing || growing) {
          fired_ = true;
          SetLastError(f.error);
          return Effect::kFail;
        }
        break;
      case HostFault::kShortWrite:
        if (step_ == f.at && op == HostOp::kWrite && count > 0) {
          fired_ = true;
          return Effect::kShortWrite;
        }
        break;
    }
  }
  return Injected(op, path) ? Effect::kFail : Effect::kNone;
}

int TestHost::Open(const std::string& path, OpenMode mode) {
  bool growing = false;
  if (mode == OpenMode::kReadWriteCreate || mode == OpenMode::kReadWriteCreateShared ||
      mode == OpenMode::kCreateExclusive || mode == OpenMode::kReadAppendCreate) {
    std::optional<std::string> where = HostPath(path);
    struct stat info {};
    growing = where && stat(where->c_str(), &info) != 0;
  }
  if (Step(HostOp::kOpen, path, growing) != Effect::kNone) return -1;
  int handle = PosixHost::Open(path, mode);
  if (handle >= 0) handlePaths_[handle] = path;
  return handle;
}

int32_t TestHost::Read(int handle, void* buffer, int32_t count) {
  if (Step(HostOp::kRead, PathOf(handle), false, count) != Effect::kNone) return -1;
  return PosixHost::Read(handle, buffer, count);
}

int32_t TestHost::Write(int handle, const void* buffer, int32_t count) {
  switch (Step(HostOp::kWrite, PathOf(handle), count > 0, count)) {
    case Effect::kFail:
      return -1;
    case Effect::kShortWrite:
      SetLastError(dos_error::kDiskFull);
      return PosixHost::Write(handle, buffer, count / 2);
    case Effect::kNone:
      break;
  }
  return PosixHost::Write(handle, buffer, count);
}

int64_t TestHost::Seek(int handle, int64_t offset, SeekFrom from) {
  if (Step(HostOp::kSeek, PathOf(handle)) != Effect::kNone) return -1;
  return PosixHost::Seek(handle, offset, from);
}

int TestHost::Close(int handle) {
  std::string path = PathOf(handle);
  if (Step(HostOp::kClose, path) != Effect::kNone) {
    // A stopped run closes nothing; the end of the process does (CloseLeftHandles).
    if (stopped_) return -1;
    handlePaths_.erase(handle);
    PosixHost::Close(handle);  // the handle is gone either way
    return -1;
  }
  handlePaths_.erase(handle);
  return PosixHost::Close(handle);
}

int TestHost::Truncate(int handle, int64_t size) {
  if (Step(HostOp::kTruncate, PathOf(handle)) != Effect::kNone) return -1;
  return PosixHost::Truncate(handle, size);
}

int TestHost::Delete(const std::string& path) {
  if (Step(HostOp::kDelete, path) != Effect::kNone) return -1;
  return PosixHost::Delete(path);
}

int TestHost::Rename(const std::string& from, const std::string& to) {
  if (Step(HostOp::kRename, from + "|" + to) != Effect::kNone) return -1;
  return PosixHost::Rename(from, to);
}

int TestHost::RenameNew(const std::string& from, const std::string& to) {
  if (Step(HostOp::kRenameNew, from + "|" + to) != Effect::kNone) return -1;
  return PosixHost::RenameNew(from, to);
}

int TestHost::LockFile(int handle, const std::string& path) {
  if (Step(HostOp::kLock, path) != Effect::kNone) return -1;
  return PosixHost::LockFile(handle, path);
}

bool TestHost::SameFile(const std::string& a, const std::string& b) {
  if (Step(HostOp::kSameFile, a + "|" + b) != Effect::kNone) return false;
  return PosixHost::SameFile(a, b);
}

int TestHost::MakeDirectory(const std::string& path) {
  if (Step(HostOp::kMakeDirectory, path, true) != Effect::kNone) return -1;
  return PosixHost::MakeDirectory(path);
}

int TestHost::RemoveDirectory(const std::string& path) {
  if (Step(HostOp::kRemoveDirectory, path) != Effect::kNone) return -1;
  return PosixHost::RemoveDirectory(path);
}

int TestHost::FindFirst(const std::string& pattern, int attributes, FindEntry& entry) {
  lastPattern_ = pattern;
  if (Step(HostOp::kFindFirst, pattern) != Effect::kNone) {
    entry = FindEntry{};
    return LastError();
  }
  return PosixHost::FindFirst(pattern, attributes, entry);
}

int TestHost::FindNext(FindEntry& entry) {
  if (Step(HostOp::kFindNext, lastPattern_) != Effect::kNone) return LastError();
  return PosixHost::FindNext(entry);
}

int64_t TestHost::FreeSpace(int drive) {
  // A full disk has no room left to report: it reads 0 rather than failing.
  const bool full = fault_ && fault_->kind == HostFault::kErrorOnward && fault_->onlyGrowing &&
                    step_ + 1 >= fault_->at && !stopped_;
  if (Step(HostOp::kFreeSpace, std::to_string(drive), full) != Effect::kNone) {
    if (full && !stopped_) return 0;
    return -1;
  }
  if (freeSpace) return *freeSpace;
  return PosixHost::FreeSpace(drive);
}

}  // namespace zelt
