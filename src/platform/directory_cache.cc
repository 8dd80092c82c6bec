#include "platform/directory_cache.h"

#include <cerrno>
#include <iterator>
#include <utility>

#include "platform/host.h"

namespace zelt {

namespace {

std::string ChildOf(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// An open directory stream that closes itself.
class OpenDirectory {
 public:
  OpenDirectory(const PosixCalls& calls, const std::string& path)
      : calls_(calls), dir_(calls.opendir(path.c_str())) {}
  ~OpenDirectory() {
    if (dir_ != nullptr) calls_.closedir(dir_);
  }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  DIR* get() const { return dir_; }

 private:
  const PosixCalls& calls_;
  DIR* dir_;
};

}  // namespace

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool Preferred(const std::string& candidate, const std::string& current, const std::string& upper) {
  if (current == upper) return false;
  return candidate == upper || candidate < current;
}

void DirectoryNames::Add(const std::string& name) {
  std::string upper = UpperAscii(name);
  auto [it, added] = byUpper.try_emplace(upper, name);
  if (added || it->second == name) return;
  shared.insert(upper);
  if (Preferred(name, it->second, upper)) it->second = name;
}

bool DirectoryNames::Remove(const std::string& name) {
  plain.erase(name);
  std::string upper = UpperAscii(name);
  if (shared.count(upper) != 0) return false;
  auto it = byUpper.find(upper);
  if (it != byUpper.end() && it->second == name) byUpper.erase(it);
  return true;
}

DirectoryCache::DirectoryCache(const PosixCalls& calls, Clock now, int64_t fineStampNanoseconds)
    : calls_(calls), now_(std::move(now)), fineStampNanoseconds_(fineStampNanoseconds) {}

// Whether every change after a look at time seen must give the directory another mtime.
bool DirectoryCache::Settled(int64_t mtime, int64_t seen) const {
  if (mtime < 0) return false;
  bool wholeSeconds = mtime % 1'000'000'000 == 0;
  return seen - mtime >= (wholeSeconds ? kCoarseStampNanoseconds : fineStampNanoseconds_);
}

// Names known true for a directory whose mtime is now mtime. Another program's change in
// the stamp tick of one of ours cannot move the mtime past ours, so names that our own
// changes kept up are read afresh after a while all the same.
bool DirectoryCache::Trusted(const DirectoryNames& entry, int64_t mtime) const {
  return entry.settled && mtime == entry.mtime && Now() - entry.readAt < kOwnViewNanoseconds;
}

// The directory's mtime, or -1 when it is no directory now.
int64_t DirectoryCache::DirectoryTime(const std::string& directory) const {
  struct stat info {};
  if (calls_.stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
  return Nanoseconds(info.st_mtim);
}

int DirectoryCache::Read(const std::string& directory) {
  int64_t seen = Now();
  struct stat info {};
  if (calls_.stat(directory.c_str(), &info) != 0) {
    names_.erase(directory);
    return LookError(errno, dos_error::kPathNotFound);
  }
  if (!S_ISDIR(info.st_mode)) {
    names_.erase(directory);
    return dos_error::kPathNotFound;
  }
  const DirectoryNames* ignored = nullptr;
  const int64_t mtime = Nanoseconds(info.st_mtim);
  const bool ownTick = OwnTick(directory, mtime);
  names_.erase(directory);
  return Listing(directory, mtime, seen, ignored, ownTick);
}

bool DirectoryCache::OwnTick(const std::string& directory, int64_t mtime) const {
  const auto cached = names_.find(directory);
  return cached != names_.end() && cached->second.settled && cached->second.mtime == mtime;
}

int DirectoryCache::Listing(const std::string& directory, int64_t mtime, int64_t seen,
                            const DirectoryNames*& names, bool ownTick, Kept kept) {
  auto cached = names_.find(directory);
  if (cached == names_.end() || kept == Kept::kReadAgain || !Trusted(cached->second, mtime)) {
    ownTick = ownTick || OwnTick(directory, mtime);
    OpenDirectory dir(calls_, directory);
    if (dir.get() == nullptr) return LookError(errno, dos_error::kPathNotFound);
    // The old names go before the new are read: a big directory is not held twice.
    if (cached != names_.end()) names_.erase(cached);
    DirectoryNames fresh;
    // A read that broke off says so: the names it missed are not known to be gone.
    if (int error = ListNames(dir.get(), mtime, seen, fresh); error != 0) {
      names_.erase(directory);
      return error;
    }
    // Names read again only because our own changes kept them up for a while stand as the
    // first read did, though the mtime is still that of our last change's tick: another
    // program's change in that tick is what the age limit already bounds.
    if (ownTick) fresh.settled = true;
    cached = names_.insert_or_assign(directory, std::move(fresh)).first;
  }
  cached->second.idleChanges = 0;
  names = &cached->second;
  return 0;
}

// The names of an open directory, whose mtime was seen at time seen: 0, or the error a
// read broke off with (the names are not all there then).
int DirectoryCache::ListNames(DIR* dir, int64_t mtime, int64_t seen, DirectoryNames& fresh) const {
  fresh.mtime = mtime;
  fresh.settled = Settled(mtime, seen);
  fresh.readAt = seen;
  for (;;) {
    // The end and an error both give no entry; only errno tells them apart.
    errno = 0;
    dirent* item = calls_.readdir(dir);
    if (item == nullptr) break;
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    fresh.Add(name);
    if (item->d_type == DT_REG) fresh.plain.insert(name);
  }
  return errno == 0 ? 0 : LookError(errno, dos_error::kGeneralFailure);
}

std::optional<std::string> DirectoryCache::FindIgnoringCase(const std::string& directory,
                                                            const std::string& name, int& lookError,
                                                            std::optional<int64_t> directoryTime) {
  lookError = 0;
  std::string upper = UpperAscii(name);
  auto cached = names_.find(directory);
  if (cached != names_.end()) {
    auto hit = cached->second.byUpper.find(upper);
    struct stat info {};
    cached->second.idleChanges = 0;
    // A remembered name that still exists is the answer whatever else changed.
    if (hit != cached->second.byUpper.end() && hit->second != name) {
      if (calls_.lstat(ChildOf(directory, hit->second).c_str(), &info) == 0) return hit->second;
      if (!Absent(errno)) {
        lookError = DosErrorFromErrno(errno);
        return std::nullopt;
      }
    }
    // Only names that nothing changed since, with no change hidden in their mtime's stamp
    // tick, prove a name absent.
    if (hit == cached->second.byUpper.end() &&
        Trusted(cached->second, directoryTime ? *directoryTime : DirectoryTime(directory))) {
      return std::nullopt;
    }
  }
  if (int error = Read(directory); error != 0) {
    // A directory gone meanwhile holds no name; one that could not be read may.
    if (error != dos_error::kPathNotFound) lookError = error;
    return std::nullopt;
  }
  const auto& byUpper = names_[directory].byUpper;
  auto hit = byUpper.find(upper);
  if (hit == byUpper.end()) return std::nullopt;
  return hit->second;
}

int64_t DirectoryCache::Before(const std::string& directory, int64_t seen) const {
  auto cached = names_.find(directory);
  // Names not trusted now stay untrusted after our change whatever the time says.
  if (cached == names_.end() || !cached->second.settled) return -1;
  // Names that this change lets go need no time to stay true by.
  if (cached->second.idleChanges + 1 >= kIdleChanges) return -1;
  // An mtime seen earlier than just now can only differ more often from the one kept, which
  // makes the names untrusted: never trusted where they should not be.
  return seen >= 0 ? seen : DirectoryTime(directory);
}

// Our change moved the directory's mtime within the current stamp tick, where another
// program's change could hide behind it; Trusted's age limit bounds how long it may.
void DirectoryCache::Changed(const std::string& directory, const std::string& added,
                             const std::string& removed, int64_t before) {
  auto cached = names_.find(directory);
  if (cached == names_.end()) return;
  DirectoryNames& entry = cached->second;
  // A later lookup reads the directory afresh, which can only see more of what is there.
  if (++entry.idleChanges >= kIdleChanges) {
    names_.erase(cached);
    return;
  }
  if (!removed.empty() && !entry.Remove(removed)) {
    names_.erase(cached);
    return;
  }
  if (!added.empty()) entry.Add(added);
  // Names that were true just before our change are true after it; only an mtime that had
  // moved meanwhile tells of another program's change, which a new read must bring in.
  if (entry.settled && before == entry.mtime) {
    entry.mtime = DirectoryTime(directory);
  } else {
    entry.settled = false;
  }
}

void DirectoryCache::Gone(const std::string& path) {
  std::string below = path + "/";
  auto under = [&](const std::string& host) {
    return host == path || host.compare(0, below.size(), below) == 0;
  };
  for (auto it = names_.begin(); it != names_.end();) {
    it = under(it->first) ? names_.erase(it) : std::next(it);
  }
  for (auto it = walked_.begin(); it != walked_.end();) {
    it = under(it->second.host) ? walked_.erase(it) : std::next(it);
  }
}

const std::string* DirectoryCache::KnownDirectory(const std::string& key) const {
  const auto known = walked_.find(key);
  if (known == walked_.end() || Now() - known->second.at >= kOwnViewNanoseconds) return nullptr;
  return &known->second.host;
}

void DirectoryCache::KnowDirectory(const std::string& key, const std::string& host) {
  walked_.insert_or_assign(key, Walked{host, Now()});
}

void DirectoryCache::ForgetDirectory(const std::string& key) {
  walked_.erase(key);
}

}  // namespace zelt
