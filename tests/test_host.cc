#include "test_host.h"

namespace zelt {

TestHost::TestHost(const std::string& currentDirectory) : PosixHost(currentDirectory) {}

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

std::string TestHost::PathOf(int handle) const {
  auto it = handlePaths_.find(handle);
  return it == handlePaths_.end() ? std::string() : it->second;
}

bool TestHost::Injected(HostOp op, const std::string& path) {
  ++calls_[op];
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

int TestHost::Open(const std::string& path, OpenMode mode) {
  if (Injected(HostOp::kOpen, path)) return -1;
  int handle = PosixHost::Open(path, mode);
  if (handle >= 0) handlePaths_[handle] = path;
  return handle;
}

int32_t TestHost::Read(int handle, void* buffer, int32_t count) {
  if (Injected(HostOp::kRead, PathOf(handle))) return -1;
  return PosixHost::Read(handle, buffer, count);
}

int32_t TestHost::Write(int handle, const void* buffer, int32_t count) {
  if (Injected(HostOp::kWrite, PathOf(handle))) return -1;
  return PosixHost::Write(handle, buffer, count);
}

int64_t TestHost::Seek(int handle, int64_t offset, SeekFrom from) {
  if (Injected(HostOp::kSeek, PathOf(handle))) return -1;
  return PosixHost::Seek(handle, offset, from);
}

int TestHost::Close(int handle) {
  std::string path = PathOf(handle);
  handlePaths_.erase(handle);
  if (Injected(HostOp::kClose, path)) {
    PosixHost::Close(handle);  // the handle is gone either way
    return -1;
  }
  return PosixHost::Close(handle);
}

int TestHost::Truncate(int handle, int64_t size) {
  if (Injected(HostOp::kTruncate, PathOf(handle))) return -1;
  return PosixHost::Truncate(handle, size);
}

int TestHost::Delete(const std::string& path) {
  if (Injected(HostOp::kDelete, path)) return -1;
  return PosixHost::Delete(path);
}

int TestHost::Rename(const std::string& from, const std::string& to) {
  if (Injected(HostOp::kRename, from + "|" + to)) return -1;
  return PosixHost::Rename(from, to);
}

int TestHost::LockFile(int handle, const std::string& path) {
  if (Injected(HostOp::kLock, path)) return -1;
  return PosixHost::LockFile(handle, path);
}

int TestHost::MakeDirectory(const std::string& path) {
  if (Injected(HostOp::kMakeDirectory, path)) return -1;
  return PosixHost::MakeDirectory(path);
}

int TestHost::RemoveDirectory(const std::string& path) {
  if (Injected(HostOp::kRemoveDirectory, path)) return -1;
  return PosixHost::RemoveDirectory(path);
}

int TestHost::FindFirst(const std::string& pattern, int attributes, FindEntry& entry) {
  lastPattern_ = pattern;
  if (Injected(HostOp::kFindFirst, pattern)) {
    entry = FindEntry{};
    return LastError();
  }
  return PosixHost::FindFirst(pattern, attributes, entry);
}

int TestHost::FindNext(FindEntry& entry) {
  if (Injected(HostOp::kFindNext, lastPattern_)) return LastError();
  return PosixHost::FindNext(entry);
}

int64_t TestHost::FreeSpace(int drive) {
  if (Injected(HostOp::kFreeSpace, std::to_string(drive))) return -1;
  if (freeSpace) return *freeSpace;
  return PosixHost::FreeSpace(drive);
}

}  // namespace zelt
