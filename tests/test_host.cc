/*
 * Runs real file operations through PosixHost, but first passes each one to Step, which counts it,
 * lets the peer act, and decides whether it goes through, fails or is cut short. While a power cut
 * is armed, disk_ keeps a second picture of the tree: Arm fills it from the files as they stand,
 * and successful flushes bring it up to date. CutPower then rewrites the real tree from that
 * picture, so it belongs after the run, once the fault has fired. In that picture files go by
 * number and directories by a key relative to root_, so contents and names can be rolled back
 * separately.
 */
#include "test_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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
    case HostOp::kFlushFile:
      return "FlushFile";
    case HostOp::kFlushDirectory:
      return "FlushDirectory";
  }
  return "?";
}

namespace {

// Works on the text alone and resolves no symbolic links: "/t/c/../d/" becomes "/t/d". The loop
// stops at one character so that "/" itself survives.
std::string Normal(const std::string& hostPath) {
  std::string path = std::filesystem::path(hostPath).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A file that cannot be opened reads as empty, so a caller that must tell missing from empty has
// to test for existence itself, as PutBack does.
std::string ReadAll(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// pread takes its own offset, so the descriptor's position does not matter and repeated calls
// start from byte 0. A read error ends the loop like end of file, returning what was read so far.
std::string ReadAll(int descriptor) {
  std::string bytes;
  char buffer[4096];
  ssize_t got = 0;
  for (off_t at = 0; (got = pread(descriptor, buffer, sizeof buffer, at)) > 0; at += got) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// In place, so that every name of the file sees it.
void WriteAll(const std::string& hostPath, const std::string& bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Gives 0 when the path cannot be examined. Names that are hard links to one file give the same
// number.
uint64_t InodeOf(const std::string& hostPath) {
  struct stat info {};
  return stat(hostPath.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

// root_ is normalised because KeyOf compares it as a text prefix with paths normalised the same
// way.
TestHost::TestHost(const std::string& currentDirectory, PosixCalls calls)
    : PosixHost(currentDirectory, std::move(calls)), root_(Normal(currentDirectory)) {}

TestHost::~TestHost() = default;

void TestHost::Fail(HostOp op, int error, const std::string& pathPart, int skip, int times) {
  failures_.push_back(Failure{op, error, pathPart, skip, times});
}

// Failed calls count too, since Step counts before it decides. CountFromHere does not reset these
// totals.
int TestHost::Calls(HostOp op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

std::optional<std::string> TestHost::GetEnv(const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// A stopped run prints nothing more, so console holds what a killed process would have left.
void TestHost::Console(const std::string& text) {
  if (!stopped_) console += text;
}

// Calls PosixHost::Close directly: the override would count a step and, in a stopped run, refuse
// to close. The entries still in handlePaths_ are the handles the run never managed to close.
void TestHost::CloseLeftHandles() {
  for (const auto& [handle, path] : handlePaths_) PosixHost::Close(handle);
  handlePaths_.clear();
  for (const auto& [handle, descriptor] : readers_) close(descriptor);
  readers_.clear();
}

// Clears neither fired_ nor stopped_, so a host that has stopped stays stopped; use a new host for
// the next fault.
void TestHost::Arm(const HostFault& fault) {
  CountFromHere();
  fault_ = fault;
  disk_.reset();
  if (fault.kind != HostFault::kPowerCut) return;
  disk_.emplace();
  // Walks the tree and records it as fully flushed. With just FIDO/A.TIC below the root, names[""]
  // gets FIDO as a directory, names["FIDO"] gets A.TIC as file 0, and flushed[0] gets its bytes.
  std::function<void(const std::string&)> take = [&](const std::string& key) {
    std::map<std::string, Disk::Name> names = NamesIn(key);
    for (const auto& [name, entry] : names) {
      const std::string below = key.empty() ? name : key + "/" + name;
      if (entry.file < 0) {
        take(below);
      } else {
        disk_->flushed[static_cast<size_t>(entry.file)] = ReadAll(HostOf(below));
      }
    }
    disk_->names[key] = std::move(names);
  };
  take("");
}

std::string TestHost::HostOf(const std::string& key) const {
  return key.empty() ? root_ : root_ + "/" + key;
}

// With root_ "/t/c", "/t/c" gives "", "/t/c/FIDO/OUT" gives "FIDO/OUT", and "/t/d/OUT" stays
// whole. The slash added to the prefix keeps "/t/c2" from passing as a path below "/t/c".
std::string TestHost::KeyOf(const std::string& hostPath) const {
  const std::string path = Normal(hostPath);
  if (path == root_) return "";
  // A path outside the tree keeps its leading slash, which no key below the root has.
  return path.starts_with(root_ + "/") ? path.substr(root_.size() + 1) : path;
}

// The number is an index into flushed, so both must grow together: with two files known, a new
// inode gets number 2 and an empty flushed[2]. Numbers are not reused, which lets a deleted file's
// content be found again.
int TestHost::FileAt(const std::string& hostPath) {
  const uint64_t inode = InodeOf(hostPath);
  auto it = disk_->files.find(inode);
  if (it != disk_->files.end()) return it->second;
  const int file = static_cast<int>(disk_->flushed.size());
  disk_->flushed.emplace_back();
  disk_->files[inode] = file;
  return file;
}

// Not a pure query: FileAt registers files it has not met, with empty flushed content. A directory
// that cannot be opened yields no names.
std::map<std::string, TestHost::Disk::Name> TestHost::NamesIn(const std::string& key) {
  std::map<std::string, Disk::Name> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(HostOf(key), error)) {
    const std::string name = entry.path().filename().string();
    names[name] = entry.is_directory(error) ? Disk::Name{} : Disk::Name{FileAt(entry.path())};
  }
  return names;
}

// Removes before it restores, so that a flushed name is free again if something else has taken it.
// A directory with no recorded names ends up empty.
void TestHost::PutBack(const std::string& key) {
  const std::map<std::string, Disk::Name> flushed = disk_->names[key];
  const std::string directory = HostOf(key);
  std::error_code error;
  // A name made since the last flush is gone, with everything below it.
  for (const auto& [name, now] : NamesIn(key)) {
    auto it = flushed.find(name);
    // Compares the file number as well as the name: if A was file 0 when flushed and is file 3
    // now, the new A is removed and the loop below writes file 0's bytes back.
    if (it == flushed.end() || !(it->second == now)) {
      std::filesystem::remove_all(directory + "/" + name, error);
    }
  }
  // A name removed since comes back, holding what was flushed.
  for (const auto& [name, entry] : flushed) {
    const std::string path = directory + "/" + name;
    if (entry.file < 0) {
      // The directory must exist before the recursion writes into it; for one that is still there
      // this changes nothing.
      std::filesystem::create_directory(path, error);
      PutBack(key.empty() ? name : key + "/" + name);
    } else if (const std::string& bytes = disk_->flushed[static_cast<size_t>(entry.file)];
               !std::filesystem::exists(path, error) || ReadAll(path) != bytes) {
      WriteAll(path, bytes);
    }
  }
}

// Needs an armed power cut that has fired. Dropping disk_ at the end makes a second call do
// nothing.
void TestHost::CutPower() {
  if (!disk_ || !fired_) return;
  if (fault_->orderedMetadata) {
    // Every name stands; a file holds what its last flush left.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, error)) {
      if (!entry.is_regular_file(error)) continue;
      auto it = disk_->files.find(InodeOf(entry.path()));
      // A file that was never numbered, such as one a peer wrote directly, keeps its bytes. One
      // created through Open but never flushed is numbered with empty content, so it comes back
      // with length zero.
      if (it == disk_->files.end()) continue;
      const std::string& bytes = disk_->flushed[static_cast<size_t>(it->second)];
      if (ReadAll(entry.path()) != bytes) WriteAll(entry.path(), bytes);
    }
  } else {
    // Must come before PutBack, which rebuilds the tree from the flushed names corrected here.
    if (fault_->renameWhole) UndoLooseRenames();
    PutBack("");
  }
  disk_.reset();
}

// Has to run before the real rename, while the source still has its old name and the target its
// old file. Gives nothing when there is nothing to track: no whole-rename cut armed, a path that
// does not map to the host, or a source that is not a regular file.
std::optional<TestHost::Disk::Renamed> TestHost::RenameBefore(const std::string& from,
                                                              const std::string& to) {
  if (!disk_ || !fault_->renameWhole) return std::nullopt;
  const std::optional<std::string> source = HostPath(from);
  const std::optional<std::string> target = HostPath(to);
  if (!source || !target) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(*source, error)) return std::nullopt;
  Disk::Renamed r;
  const std::filesystem::path s(*source);
  r.fromKey = KeyOf(s.parent_path().string());
  r.fromName = s.filename().string();
  r.file = FileAt(*source);
  if (std::filesystem::is_regular_file(*target, error)) r.replaced = FileAt(*target);
  const auto& names = disk_->names[r.fromKey];
  auto it = names.find(r.fromName);
  // A source name made since its directory's last flush is not on disk, so undoing the rename must
  // not bring it back.
  r.sourceOnDisk = it != names.end() && it->second.file == r.file;
  return r;
}

// Called only once the real rename has succeeded, so failed ones leave no record.
void TestHost::RenameAfter(std::optional<Disk::Renamed> renamed, const std::string& to) {
  if (!renamed) return;
  const std::optional<std::string> target = HostPath(to);
  if (!target) return;
  const std::filesystem::path t(*target);
  renamed->toKey = KeyOf(t.parent_path().string());
  renamed->toName = t.filename().string();
  // This is the rename's own step, so a later flush of either directory has a greater number.
  renamed->at = step_;
  disk_->renames.push_back(std::move(*renamed));
}

// Takes a rename at step 10 with the target directory flushed at 12 and the source directory last
// flushed at 8. The flushed names then hold the file under both names; since the source was not
// flushed after 10, the target entry is taken back and the source entry kept.
void TestHost::UndoLooseRenames() {
  auto flushedAfter = [&](const std::string& key, int64_t at) {
    auto it = disk_->flushedAt.find(key);
    return it != disk_->flushedAt.end() && it->second > at;
  };
  // Latest first, so that a name renamed twice ends where the first rename found it.
  for (auto r = disk_->renames.rbegin(); r != disk_->renames.rend(); ++r) {
    // For a rename within one directory both keys are equal, so a single later flush settles it.
    if (flushedAfter(r->fromKey, r->at) && flushedAfter(r->toKey, r->at)) continue;
    auto& to = disk_->names[r->toKey];
    // If the target directory was not flushed since, its entry still shows the earlier state and
    // needs no change.
    if (auto it = to.find(r->toName); it != to.end() && it->second.file == r->file) {
      if (r->replaced) {
        it->second.file = *r->replaced;
      } else {
        to.erase(it);
      }
    }
    if (r->sourceOnDisk) disk_->names[r->fromKey][r->fromName] = Disk::Name{r->file};
  }
}

std::string TestHost::PathOf(int handle) const {
  auto it = handlePaths_.find(handle);
  return it == handlePaths_.end() ? std::string() : it->second;
}

// The first matching entry decides, and later ones are not consulted, even when it is still
// skipping. With skip 1 and times 2, the first match passes, the second and third fail, and the
// entry is then erased.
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

// The count and the peer come before any verdict, so the peer acts even at a step that then fails.
// Fail() entries are consulted last, so calls already failed by the armed fault do not use up
// their skip or times.
TestHost::Effect TestHost::Step(HostOp op, const std::string& path, bool growing, int32_t count) {
  ++calls_[op];
  ++step_;
  if (peer) peer(step_);
  if (keepSteps) steps_.push_back(HostStep{op, path, growing, count});
  if (stopped_) {
    // With the fault at step 5, step 100005 still just fails and step 100006 throws, which breaks
    // a loop that retries forever.
    if (step_ - fault_->at > kMaxStepsAfterStop) throw Runaway{};
    SetLastError(dos_error::kGeneralFailure);
    return Effect::kFail;
  }
  if (fault_ && step_ >= fault_->at) {
    const HostFault& f = *fault_;
    switch (f.kind) {
      case HostFault::kStop:
      case HostFault::kPowerCut:
        stopped_ = fired_ = true;
        SetLastError(dos_error::kGeneralFailure);
        return Effect::kFail;
      case HostFault::kErrorOnce:
        // The outer test stays true for all later steps, so the exact step is checked again here;
        // otherwise the error would repeat.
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
        // If this step is not a write of at least one byte, the fault never fires and FaultFired()
        // stays false.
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
  std::optional<std::string> where;
  if (mode == OpenMode::kReadWriteCreate || mode == OpenMode::kReadWriteCreateShared ||
      mode == OpenMode::kCreateExclusive || mode == OpenMode::kReadAppendCreate) {
    where = HostPath(path);
    struct stat info {};
    // Checked before the open, because afterwards a newly created file would look as if it had
    // been there already.
    growing = where && stat(where->c_str(), &info) != 0;
  }
  if (Step(HostOp::kOpen, path, growing) != Effect::kNone) return -1;
  int handle = PosixHost::Open(path, mode);
  if (handle >= 0) handlePaths_[handle] = path;
  if (handle >= 0 && disk_) {
    where = HostPath(path);
    if (where) {
      // A file made now has nothing on disk yet, whatever inode it was given.
      if (growing) disk_->files.erase(InodeOf(*where));
      FileAt(*where);
      // A separate read-only descriptor lets FlushFile read the content back even if the handle
      // cannot read, or the file has since been renamed or deleted.
      const int descriptor = open(where->c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor >= 0) readers_[handle] = descriptor;
    }
  }
  return handle;
}

int32_t TestHost::Read(int handle, void* buffer, int32_t count) {
  if (Step(HostOp::kRead, PathOf(handle), false, count) != Effect::kNone) return -1;
  return PosixHost::Read(handle, buffer, count);
}

int32_t TestHost::Write(int handle, const void* buffer, int32_t count) {
  // A write of zero bytes takes no space, so a full disk does not fail it.
  switch (Step(HostOp::kWrite, PathOf(handle), count > 0, count)) {
    case Effect::kFail:
      return -1;
    case Effect::kShortWrite:
      SetLastError(dos_error::kDiskFull);
      // The caller sees the shorter count, not -1: 9 bytes asked for puts down 4, and 1 byte puts
      // down none.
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
  // Once the run has stopped, the reader is left for CloseLeftHandles, like the handle itself.
  if (auto it = readers_.find(handle); it != readers_.end() && !stopped_) {
    close(it->second);
    readers_.erase(it);
  }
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

// The content is recorded only after the real flush succeeds. It is found by inode through the
// reader, so a rename since the open does not matter.
int TestHost::FlushFile(int handle) {
  if (Step(HostOp::kFlushFile, PathOf(handle)) != Effect::kNone) return -1;
  if (PosixHost::FlushFile(handle) != 0) return -1;
  auto it = readers_.find(handle);
  if (disk_ && it != readers_.end()) {
    struct stat info {};
    if (fstat(it->second, &info) == 0) {
      auto file = disk_->files.find(info.st_ino);
      if (file != disk_->files.end()) {
        disk_->flushed[static_cast<size_t>(file->second)] = ReadAll(it->second);
      }
    }
  }
  return 0;
}

// Makes the names durable, not the contents: a file listed here but never flushed itself comes
// back empty after a cut.
int TestHost::FlushDirectory(const std::string& path) {
  if (Step(HostOp::kFlushDirectory, path) != Effect::kNone) return -1;
  if (PosixHost::FlushDirectory(path) != 0) return -1;
  if (disk_) {
    if (std::optional<std::string> where = HostPath(path)) {
      const std::string key = KeyOf(*where);
      disk_->names[key] = NamesIn(key);
      disk_->flushedAt[key] = step_;
    }
  }
  return 0;
}

// Leaves disk_ alone, so without ordered metadata the name returns after a cut unless its
// directory was flushed after the deletion.
int TestHost::Delete(const std::string& path) {
  if (Step(HostOp::kDelete, path) != Effect::kNone) return -1;
  return PosixHost::Delete(path);
}

int TestHost::Rename(const std::string& from, const std::string& to) {
  // Both paths go into one string, so a Fail() can match on either name.
  if (Step(HostOp::kRename, from + "|" + to) != Effect::kNone) return -1;
  std::optional<Disk::Renamed> renamed = RenameBefore(from, to);
  if (PosixHost::Rename(from, to) != 0) return -1;
  RenameAfter(std::move(renamed), to);
  return 0;
}

int TestHost::RenameNew(const std::string& from, const std::string& to) {
  if (Step(HostOp::kRenameNew, from + "|" + to) != Effect::kNone) return -1;
  std::optional<Disk::Renamed> renamed = RenameBefore(from, to);
  if (PosixHost::RenameNew(from, to) != 0) return -1;
  RenameAfter(std::move(renamed), to);
  return 0;
}

int TestHost::LockFile(int handle, const std::string& path) {
  if (Step(HostOp::kLock, path) != Effect::kNone) return -1;
  return PosixHost::LockFile(handle, path);
}

bool TestHost::SameFile(const std::string& a, const std::string& b) {
  if (Step(HostOp::kSameFile, a + "|" + b) != Effect::kNone) return false;
  return PosixHost::SameFile(a, b);
}

int64_t TestHost::SizeWhileNamed(int handle, const std::string& path) {
  // Counted as kSameFile, so Fail() and Calls() for that operation cover this call as well.
  if (Step(HostOp::kSameFile, path) != Effect::kNone) return -1;
  return PosixHost::SizeWhileNamed(handle, path);
}

int TestHost::MakeDirectory(const std::string& path) {
  if (Step(HostOp::kMakeDirectory, path, true) != Effect::kNone) return -1;
  if (PosixHost::MakeDirectory(path) != 0) return -1;
  // A new directory has no names on disk until it is flushed.
  if (disk_) {
    // The parent's flushed names are untouched, so without ordered metadata the new directory
    // itself vanishes unless the parent is flushed too.
    if (std::optional<std::string> where = HostPath(path)) disk_->names[KeyOf(*where)] = {};
  }
  return 0;
}

int TestHost::RemoveDirectory(const std::string& path) {
  if (Step(HostOp::kRemoveDirectory, path) != Effect::kNone) return -1;
  return PosixHost::RemoveDirectory(path);
}

int TestHost::FindFirst(const std::string& pattern, int attributes, FindEntry& entry) {
  // Kept for FindNext, which receives no pattern, so that its steps can be recorded and matched by
  // path as well.
  lastPattern_ = pattern;
  if (Step(HostOp::kFindFirst, pattern) != Effect::kNone) {
    entry = FindEntry{};
    // The searches return the error code itself, not -1.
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
