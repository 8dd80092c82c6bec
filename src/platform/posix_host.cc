#include "platform/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos_name.h"

namespace zelt {

namespace {

// File systems that stamp whole seconds (FAT: two) tell apart only changes this far apart.
constexpr int64_t kCoarseStampNanoseconds = 2'000'000'000;
// How long names kept up by our own changes stand without a new read of the directory.
constexpr int64_t kOwnViewNanoseconds = 1'000'000'000;
constexpr int64_t kMaxFreeSpace = 0xFFFFFFFE;

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsDrivePrefix(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::vector<std::string> SplitHostPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinHostPath(const std::vector<std::string>& parts, size_t count) {
  if (count == 0) return "/";
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path;
}

std::string ChildPath(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string BaseName(const std::string& hostPath) {
  return hostPath.substr(hostPath.rfind('/') + 1);
}

std::string ProcessDirectory() {
  std::vector<char> buffer(4096);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return ProcessDirectory() + "/" + path;
}

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Of two names equal ignoring case, the one a lookup settles on: the upper-case spelling the
// logic writes, else the first in byte order, so lookups and searches agree.
bool Preferred(const std::string& candidate, const std::string& current, const std::string& upper) {
  if (current == upper) return false;
  return candidate == upper || candidate < current;
}

// Whether a failed call's errno says the name is not there, as against that it could not be
// looked at.
bool Absent(int error) {
  return error == ENOENT || error == ENOTDIR;
}

}  // namespace

void IgnoreBrokenConsole() {
  std::signal(SIGPIPE, SIG_IGN);
  // A standard stream started closed would lend its number to the next file opened, and
  // console lines would land in a list or a packet: it is held by /dev/null instead.
  for (int stream = 0; stream <= 2; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != stream) {
      dup2(null, stream);
      close(null);
    }
  }
}

int DosErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EROFS:
    case EBUSY:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case EXDEV:
      return dos_error::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
      return dos_error::kDiskFull;
    default:
      return dos_error::kGeneralFailure;
  }
}

namespace {

// The DOS error of a look that failed: missing when errno says the name is not there, else
// what kept it from being looked at (never one that reads as "not there").
int LookError(int error, int missing) {
  if (Absent(error)) return missing;
  const int dos = DosErrorFromErrno(error);
  return dos == dos_error::kFileNotFound || dos == dos_error::kPathNotFound
             ? dos_error::kGeneralFailure
             : dos;
}

}  // namespace

struct PosixHost::Impl {
  // Where a DOS-form path leads on the host.
  struct Resolved {
    int error = 0;               // a DOS error when the path cannot be mapped at all
    std::string path;            // host path
    std::string directory;       // host path of the directory holding the last component
    bool exists = false;         // the last component exists
    bool parentMissing = false;  // a directory component does not exist
    std::string root;            // host path of the drive root; empty without a drive
    bool described = false;      // info holds what lstat said of path
    struct stat info {};

    // Why nothing can be made or found at the path: 0, or a DOS error.
    int PlaceError() const {
      if (error != 0) return error;
      return parentMissing ? dos_error::kPathNotFound : 0;
    }
  };

  // The names of one directory as they stood when its mtime was the one recorded; our own
  // changes are applied in place, so only another program's change forces a new read.
  struct DirectoryNames {
    int64_t mtime = 0;
    // A change after this mtime is bound to move it; until then another program's change in
    // the same stamp tick could leave it as it is.
    bool settled = false;
    int64_t readAt = 0;  // when the names were last read from the directory itself
    std::unordered_map<std::string, std::string> byUpper;  // upper case -> on-disk spelling
    std::unordered_set<std::string> shared;  // upper-case names with several spellings

    void Add(const std::string& name) {
      std::string upper = UpperAscii(name);
      auto [it, added] = byUpper.try_emplace(upper, name);
      if (added || it->second == name) return;
      shared.insert(upper);
      if (Preferred(name, it->second, upper)) it->second = name;
    }
    // False when the names no longer tell which spelling is left.
    bool Remove(const std::string& name) {
      std::string upper = UpperAscii(name);
      if (shared.count(upper) != 0) return false;
      auto it = byUpper.find(upper);
      if (it != byUpper.end() && it->second == name) byUpper.erase(it);
      return true;
    }
  };

  PosixCalls calls;
  std::string currentDirectory;
  std::vector<int> descriptors;  // handle - 1 -> descriptor, -1 when free
  std::unordered_map<std::string, DirectoryNames> names;
  int64_t fineStampNanoseconds = 0;

  explicit Impl(PosixCalls systemCalls) : calls(std::move(systemCalls)) {
    // Nanosecond stamps come from the kernel's coarse clock, up to one tick behind.
    timespec tick{};
    clock_getres(CLOCK_REALTIME_COARSE, &tick);
    fineStampNanoseconds = std::max<int64_t>(Nanoseconds(tick), 1'000'000);
  }

  // The clock that directory stamps are weighed against.
  int64_t RealNow() const {
    timespec now{};
    calls.clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
  }

  // Whether every change after a look at time seen must give the directory another mtime.
  bool Settled(int64_t mtime, int64_t seen) const {
    if (mtime < 0) return false;
    bool wholeSeconds = mtime % 1'000'000'000 == 0;
    return seen - mtime >= (wholeSeconds ? kCoarseStampNanoseconds : fineStampNanoseconds);
  }

  // What stat says of a resolved path that exists, reusing the resolver's lstat where it tells.
  bool Describe(const Resolved& where, struct stat& info) const {
    if (where.described && !S_ISLNK(where.info.st_mode)) {
      info = where.info;
      return true;
    }
    return calls.stat(where.path.c_str(), &info) == 0;
  }

  std::optional<std::string> DriveRoot(PosixHost& host, char letter) {
    std::string variable = "ZELT_DRIVE_";
    variable += UpperAscii(std::string(1, letter));
    std::optional<std::string> root = host.GetEnv(variable);
    if (!root || root->empty()) return std::nullopt;
    std::vector<std::string> parts = SplitHostPath(Absolute(*root));
    return JoinHostPath(parts, parts.size());
  }

  // The directory's mtime, or -1 when it is no directory now.
  int64_t DirectoryTime(const std::string& directory) const {
    struct stat info {};
    if (calls.stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
    return Nanoseconds(info.st_mtim);
  }

  // Reads a directory's names into the cache: 0, 3 when it is no directory (now), or the
  // error that kept it from being read to its end.
  int ReadNames(const std::string& directory) {
    int64_t seen = RealNow();
    struct stat info {};
    int error = 0;
    DIR* dir = nullptr;
    if (calls.stat(directory.c_str(), &info) != 0) {
      error = LookError(errno, dos_error::kPathNotFound);
    } else if (!S_ISDIR(info.st_mode)) {
      error = dos_error::kPathNotFound;
    } else if ((dir = calls.opendir(directory.c_str())) == nullptr) {
      error = LookError(errno, dos_error::kPathNotFound);
    }
    DirectoryNames fresh;
    if (dir != nullptr) {
      error = ListNames(dir, Nanoseconds(info.st_mtim), seen, fresh);
      calls.closedir(dir);
    }
    if (error != 0) {
      names.erase(directory);
      return error;
    }
    names[directory] = std::move(fresh);
    return 0;
  }

  // The names of an open directory, whose mtime was seen at time seen: 0, or the error a
  // read broke off with (the names are not all there then).
  int ListNames(DIR* dir, int64_t mtime, int64_t seen, DirectoryNames& fresh) const {
    fresh.mtime = mtime;
    fresh.settled = Settled(mtime, seen);
    fresh.readAt = seen;
    for (;;) {
      // The end and an error both give no entry; only errno tells them apart.
      errno = 0;
      dirent* item = calls.readdir(dir);
      if (item == nullptr) break;
      std::string name = item->d_name;
      if (name != "." && name != "..") fresh.Add(name);
    }
    return errno == 0 ? 0 : LookError(errno, dos_error::kGeneralFailure);
  }

  // Whether the cached names prove a name absent now: only when nothing changed the directory
  // since, and no change within the stamp tick of their mtime can hide behind it.
  bool ProvesAbsence(const std::string& directory, const DirectoryNames& entry) const {
    return Trusted(entry, DirectoryTime(directory));
  }

  // Names known true for a directory whose mtime is now mtime. Another program's change in
  // the stamp tick of one of ours cannot move the mtime past ours, so names that our own
  // changes kept up are read afresh after a while all the same.
  bool Trusted(const DirectoryNames& entry, int64_t mtime) const {
    return entry.settled && mtime == entry.mtime && RealNow() - entry.readAt < kOwnViewNanoseconds;
  }

  // The directory's mtime before a change of ours, for Changed; -1 when its names are not
  // kept or not trusted (no stat is spent then).
  int64_t Before(const std::string& directory) const {
    auto cached = names.find(directory);
    // Names not trusted now stay untrusted after our change whatever the time says.
    return cached != names.end() && cached->second.settled ? DirectoryTime(directory) : -1;
  }

  // The on-disk name in directory equal to name ignoring case; the caller found name itself
  // missing. lookError tells a directory that could not be looked through (its DOS error)
  // from a name not in it (0).
  std::optional<std::string> FindIgnoringCase(const std::string& directory, const std::string& name,
                                              int& lookError) {
    lookError = 0;
    std::string upper = UpperAscii(name);
    auto cached = names.find(directory);
    if (cached != names.end()) {
      auto hit = cached->second.byUpper.find(upper);
      struct stat info {};
      // A remembered name that still exists is the answer whatever else changed.
      if (hit != cached->second.byUpper.end() && hit->second != name) {
        if (calls.lstat(ChildPath(directory, hit->second).c_str(), &info) == 0) return hit->second;
        if (!Absent(errno)) {
          lookError = DosErrorFromErrno(errno);
          return std::nullopt;
        }
      }
      if (hit == cached->second.byUpper.end() && ProvesAbsence(directory, cached->second)) {
        return std::nullopt;
      }
    }
    if (int error = ReadNames(directory); error != 0) {
      // A directory gone meanwhile holds no name; one that could not be read may.
      if (error != dos_error::kPathNotFound) lookError = error;
      return std::nullopt;
    }
    const auto& byUpper = names[directory].byUpper;
    auto hit = byUpper.find(upper);
    if (hit == byUpper.end()) return std::nullopt;
    return hit->second;
  }

  // Records our own change in directory: name added and/or removed in place, so lookups
  // need no new listing to find it. Our change moved the directory's mtime within the current
  // stamp tick, where another program's change could hide behind it, so the names prove
  // nothing absent until read again.
  void Changed(const std::string& directory, const std::string& added, const std::string& removed,
               int64_t before) {
    auto cached = names.find(directory);
    if (cached == names.end()) return;
    DirectoryNames& entry = cached->second;
    if (!removed.empty() && !entry.Remove(removed)) {
      names.erase(cached);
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

  // Forgets a directory that was removed or renamed, with everything below it.
  void Gone(const std::string& path) {
    std::string below = path + "/";
    for (auto it = names.begin(); it != names.end();) {
      if (it->first == path || it->first.compare(0, below.size(), below) == 0) {
        it = names.erase(it);
      } else {
        ++it;
      }
    }
  }

  Resolved Resolve(PosixHost& host, const std::string& dosPath) {
    Resolved result;
    if (dosPath.find('\0') != std::string::npos) {
      result.error = dos_error::kPathNotFound;
      return result;
    }
    std::string rest = dosPath;
    std::vector<std::string> parts;
    size_t floor = 0;
    if (IsDrivePrefix(dosPath)) {
      std::optional<std::string> root = DriveRoot(host, dosPath[0]);
      if (!root) {
        result.error = dos_error::kInvalidDrive;
        return result;
      }
      result.root = *root;
      parts = SplitHostPath(*root);
      floor = parts.size();
      rest = dosPath.substr(2);
    } else if (rest.empty() || !IsSeparator(rest[0])) {
      parts = SplitHostPath(currentDirectory);
    }

    std::vector<std::string> components;
    size_t start = 0;
    while (start <= rest.size()) {
      size_t end = start;
      while (end < rest.size() && !IsSeparator(rest[end])) ++end;
      if (end > start) components.push_back(rest.substr(start, end - start));
      start = end + 1;
    }

    result.exists = true;
    // Most paths are written as they stand on disk: one lookup of the whole path (or of its
    // directory) then settles every component the walk below would test one by one.
    size_t walkFrom = 0;
    bool lastMissing = false;  // the last component as written is known not to exist
    bool plain = !components.empty();
    for (const std::string& component : components) {
      plain = plain && component != "." && component != "..";
    }
    if (plain) {
      std::vector<std::string> exact = parts;
      exact.insert(exact.end(), components.begin(), components.end());
      struct stat info {};
      if (calls.lstat(JoinHostPath(exact, exact.size()).c_str(), &result.info) == 0) {
        walkFrom = components.size();
        result.described = true;
      } else if (components.size() > 1 && Absent(errno) &&
                 calls.lstat(JoinHostPath(exact, exact.size() - 1).c_str(), &info) == 0 &&
                 S_ISDIR(info.st_mode)) {
        walkFrom = components.size() - 1;
        lastMissing = true;
      }
      parts.insert(parts.end(), components.begin(), components.begin() + walkFrom);
    }
    for (size_t i = walkFrom; i < components.size(); ++i) {
      const std::string& component = components[i];
      bool last = i + 1 == components.size();
      if (component == ".") continue;
      if (component == "..") {
        if (parts.size() > floor) parts.pop_back();
        continue;
      }
      std::string directory = JoinHostPath(parts, parts.size());
      std::string name = component;
      if (result.parentMissing) {
        result.exists = false;
      } else {
        struct stat info {};
        if ((last && lastMissing) ||
            calls.lstat(ChildPath(directory, component).c_str(), &info) != 0) {
          int lookError = 0;
          if (!(last && lastMissing) && !Absent(errno)) lookError = LookError(errno, 0);
          std::optional<std::string> found;
          if (lookError == 0) found = FindIgnoringCase(directory, component, lookError);
          if (lookError != 0) {
            // Whether the name is there is not known: nothing may be made or taken as gone.
            result.error = lookError;
            return result;
          }
          if (found) {
            name = *found;
          } else {
            result.exists = false;
            if (!last) result.parentMissing = true;
          }
        }
      }
      parts.push_back(name);
    }
    result.path = JoinHostPath(parts, parts.size());
    result.directory = parts.empty() ? result.path : JoinHostPath(parts, parts.size() - 1);
    return result;
  }

  int NewHandle(int descriptor) {
    for (size_t i = 0; i < descriptors.size(); ++i) {
      if (descriptors[i] < 0) {
        descriptors[i] = descriptor;
        return static_cast<int>(i) + 1;
      }
    }
    descriptors.push_back(descriptor);
    return static_cast<int>(descriptors.size());
  }

  int Descriptor(int handle) const {
    if (handle < 1 || static_cast<size_t>(handle) > descriptors.size()) return -1;
    return descriptors[static_cast<size_t>(handle) - 1];
  }
};

PosixHost::PosixHost(std::string currentDirectory, PosixCalls calls)
    : impl_(std::make_unique<Impl>(std::move(calls))) {
  std::string directory = currentDirectory.empty() ? ProcessDirectory() : currentDirectory;
  std::vector<std::string> parts = SplitHostPath(Absolute(directory));
  impl_->currentDirectory = JoinHostPath(parts, parts.size());
}

PosixHost::~PosixHost() {
  for (int descriptor : impl_->descriptors) {
    if (descriptor >= 0) impl_->calls.close(descriptor);
  }
}

std::string PosixHost::ProgramPath() {
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  std::string path(buffer.data(), static_cast<size_t>(length));
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::optional<std::string> PosixHost::GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

HostDate PosixHost::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return HostDate{local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_wday};
}

HostTime PosixHost::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return HostTime{local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 10'000'000)};
}

void PosixHost::Wait(int seconds) {
  if (seconds <= 0) return;
  timespec left{seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int PosixHost::Open(const std::string& path, OpenMode mode) {
  Impl::Resolved where = impl_->Resolve(*this, path);
  if (int error = where.PlaceError(); error != 0) {
    SetLastError(error);
    return -1;
  }
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool creates = false;
  switch (mode) {
    case OpenMode::kReadOnly:
    case OpenMode::kReadShared:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::kReadWriteCreate:
    case OpenMode::kReadWriteCreateShared:
      flags |= O_RDWR | O_CREAT;
      creates = true;
      break;
    case OpenMode::kCreateExclusive:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      creates = true;
      break;
    case OpenMode::kReadAppendCreate:
      flags |= O_RDWR | O_CREAT | O_APPEND;
      creates = true;
      break;
  }
  const int64_t before = creates && !where.exists ? impl_->Before(where.directory) : -1;
  int descriptor = impl_->calls.open(where.path.c_str(), flags, 0666);
  if (descriptor < 0) {
    int error = errno;
    if (error == EEXIST && mode == OpenMode::kCreateExclusive) {
      SetLastError(dos_error::kFileExists);
    } else {
      SetLastError(DosErrorFromErrno(error));
    }
    return -1;
  }
  if (creates && !where.exists) impl_->Changed(where.directory, BaseName(where.path), {}, before);
  struct stat info {};
  // Only plain files are files to the logic; the non-blocking open keeps a FIFO from hanging.
  // The resolver's lstat already told of a plain file, and a file just created is one.
  const bool plain = (where.described && S_ISREG(where.info.st_mode)) || (creates && !where.exists);
  if (!plain && (impl_->calls.fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))) {
    impl_->calls.close(descriptor);
    SetLastError(dos_error::kAccessDenied);
    return -1;
  }
  // O_NONBLOCK stays: it changes nothing for a plain file, and two calls per open add up.
  return impl_->NewHandle(descriptor);
}

int32_t PosixHost::Read(int handle, void* buffer, int32_t count) {
  int descriptor = impl_->Descriptor(handle);
  if (descriptor < 0) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  auto* bytes = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t got = impl_->calls.read(descriptor, bytes + done, static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (done > 0) break;
      SetLastError(DosErrorFromErrno(errno));
      return -1;
    }
    if (got == 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

int32_t PosixHost::Write(int handle, const void* buffer, int32_t count) {
  int descriptor = impl_->Descriptor(handle);
  if (descriptor < 0) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t put = impl_->calls.write(descriptor, bytes + done, static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A short count tells the caller the disk is full, as DOS does.
      SetLastError(put == 0 ? dos_error::kDiskFull : DosErrorFromErrno(errno));
      if (done > 0) break;
      return -1;
    }
    done += static_cast<int32_t>(put);
  }
  return done;
}

int64_t PosixHost::Seek(int handle, int64_t offset, SeekFrom from) {
  int descriptor = impl_->Descriptor(handle);
  if (descriptor < 0) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  int whence = from == SeekFrom::kStart     ? SEEK_SET
               : from == SeekFrom::kCurrent ? SEEK_CUR
                                            : SEEK_END;
  off_t position = impl_->calls.lseek(descriptor, static_cast<off_t>(offset), whence);
  if (position < 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  return position;
}

int PosixHost::Close(int handle) {
  int descriptor = impl_->Descriptor(handle);
  if (descriptor < 0) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  impl_->descriptors[static_cast<size_t>(handle) - 1] = -1;
  // After EINTR the descriptor is gone all the same on this system.
  if (impl_->calls.close(descriptor) != 0 && errno != EINTR) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  return 0;
}

int PosixHost::Truncate(int handle, int64_t size) {
  int descriptor = impl_->Descriptor(handle);
  if (descriptor < 0) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  struct stat info {};
  if (impl_->calls.fstat(descriptor, &info) != 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  // Only ever a cut: a file made longer would end in bytes nobody wrote.
  if (size < 0 || size > info.st_size) {
    SetLastError(dos_error::kAccessDenied);
    return -1;
  }
  if (impl_->calls.ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  return 0;
}

int PosixHost::FlushFile(int handle) {
  int descriptor = impl_->Descriptor(handle);
  if (descriptor < 0) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  if (impl_->calls.fdatasync(descriptor) != 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  return 0;
}

int PosixHost::FlushDirectory(const std::string& path) {
  Impl::Resolved where = impl_->Resolve(*this, path);
  if (where.error != 0) {
    SetLastError(where.error);
    return -1;
  }
  const int descriptor = impl_->calls.open(where.path.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (descriptor < 0) {
    SetLastError(errno == ENOENT ? dos_error::kPathNotFound : DosErrorFromErrno(errno));
    return -1;
  }
  const bool synced = impl_->calls.fsync(descriptor) == 0;
  const int error = errno;
  impl_->calls.close(descriptor);
  if (!synced) {
    SetLastError(DosErrorFromErrno(error));
    return -1;
  }
  return 0;
}

int PosixHost::Delete(const std::string& path) {
  Impl::Resolved where = impl_->Resolve(*this, path);
  if (int error = where.PlaceError(); error != 0) {
    SetLastError(error);
    return -1;
  }
  const int64_t before = impl_->Before(where.directory);
  // A directory fails with EISDIR, which is access denied as on DOS.
  if (impl_->calls.unlink(where.path.c_str()) != 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  impl_->Changed(where.directory, {}, BaseName(where.path), before);
  return 0;
}

int PosixHost::Rename(const std::string& from, const std::string& to) {
  return MoveName(from, to, true);
}

int PosixHost::RenameNew(const std::string& from, const std::string& to) {
  return MoveName(from, to, false);
}

namespace {

// Moves a name without replacing: renameat2 where the kernel and file system know it, else a
// second link that fails on an existing name, then the old name dropped. errno set on failure.
int RenameNoReplace(const PosixCalls& calls, const std::string& from, const std::string& to) {
  if (calls.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (calls.link(from.c_str(), to.c_str()) != 0) return -1;
  return calls.unlink(from.c_str());
}

}  // namespace

int PosixHost::MoveName(const std::string& from, const std::string& to, bool replace) {
  Impl::Resolved source = impl_->Resolve(*this, from);
  Impl::Resolved target = impl_->Resolve(*this, to);
  int error = source.error != 0 ? source.error : target.error;
  if (error == 0 && IsDrivePrefix(from) && IsDrivePrefix(to) &&
      UpperAscii(from.substr(0, 1)) != UpperAscii(to.substr(0, 1))) {
    error = dos_error::kNotSameDevice;
  }
  if (error == 0 && source.root != target.root) {
    // A path without a drive is on the drive whose tree holds the current directory.
    const std::string& root = source.root.empty() ? target.root : source.root;
    std::string current = impl_->currentDirectory;
    if (current != root && current.compare(0, root.size() + 1, root + "/") != 0) {
      error = dos_error::kNotSameDevice;
    }
  }
  if (error == 0) error = source.PlaceError();
  if (error == 0 && !source.exists) error = dos_error::kFileNotFound;
  if (error == 0) error = target.PlaceError();
  if (error == 0 && !replace && target.exists) error = dos_error::kFileExists;
  if (error != 0) {
    SetLastError(error);
    return -1;
  }
  const bool oneDirectory = source.directory == target.directory;
  const int64_t sourceBefore = impl_->Before(source.directory);
  const int64_t targetBefore = oneDirectory ? sourceBefore : impl_->Before(target.directory);
  const int moved = replace ? impl_->calls.rename(source.path.c_str(), target.path.c_str())
                            : RenameNoReplace(impl_->calls, source.path, target.path);
  if (moved != 0) {
    SetLastError(errno == EEXIST ? dos_error::kFileExists : DosErrorFromErrno(errno));
    return -1;
  }
  impl_->Gone(source.path);
  if (oneDirectory) {
    impl_->Changed(source.directory, BaseName(target.path), BaseName(source.path), sourceBefore);
  } else {
    impl_->Changed(source.directory, {}, BaseName(source.path), sourceBefore);
    impl_->Changed(target.directory, BaseName(target.path), {}, targetBefore);
  }
  return 0;
}

bool PosixHost::SameFile(const std::string& a, const std::string& b) {
  Impl::Resolved whereA = impl_->Resolve(*this, a);
  Impl::Resolved whereB = impl_->Resolve(*this, b);
  struct stat statA {};
  struct stat statB {};
  // 0 with info filled, -1 when the path names no file, else the error that hid it.
  auto identify = [this](const Impl::Resolved& where, struct stat& info) {
    if (where.error != 0) return where.error;
    if (!where.exists) return -1;
    if (impl_->Describe(where, info)) return 0;
    return Absent(errno) ? -1 : LookError(errno, 0);
  };
  const int first = identify(whereA, statA);
  const int second = first == 0 ? identify(whereB, statB) : 0;
  // A missing path names no file at all; a drive that is not mapped holds none either.
  auto sure = [](int result) {
    return result == -1 || result == dos_error::kInvalidDrive || result == dos_error::kPathNotFound;
  };
  SetLastError(sure(first) || sure(second) ? 0 : (first != 0 ? first : second));
  if (first != 0 || second != 0) return false;
  return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

int PosixHost::LockFile(int handle, const std::string& path) {
  int descriptor = impl_->Descriptor(handle);
  if (descriptor < 0) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  int locked;
  do {
    locked = impl_->calls.flock(descriptor, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    SetLastError(errno == EWOULDBLOCK ? dos_error::kLockViolation : DosErrorFromErrno(errno));
    return -1;
  }
  // The holder before us may have deleted the file while we waited for it.
  Impl::Resolved where = impl_->Resolve(*this, path);
  struct stat open {};
  struct stat named {};
  int error = where.error;
  if (error == 0 && impl_->calls.fstat(descriptor, &open) != 0) {
    error = LookError(errno, dos_error::kFileNotFound);
  } else if (error == 0 && impl_->calls.stat(where.path.c_str(), &named) != 0) {
    error = LookError(errno, dos_error::kFileNotFound);
  } else if (error == 0 && (open.st_dev != named.st_dev || open.st_ino != named.st_ino)) {
    error = dos_error::kFileNotFound;
  }
  if (error != 0) {
    impl_->calls.flock(descriptor, LOCK_UN);
    SetLastError(error);
    return -1;
  }
  return 0;
}

int PosixHost::MakeDirectory(const std::string& path) {
  Impl::Resolved where = impl_->Resolve(*this, path);
  if (int error = where.PlaceError(); error != 0) {
    SetLastError(error);
    return -1;
  }
  const int64_t before = impl_->Before(where.directory);
  if (impl_->calls.mkdir(where.path.c_str(), 0777) != 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  impl_->Changed(where.directory, BaseName(where.path), {}, before);
  return 0;
}

int PosixHost::RemoveDirectory(const std::string& path) {
  Impl::Resolved where = impl_->Resolve(*this, path);
  if (int error = where.PlaceError(); error != 0) {
    SetLastError(error);
    return -1;
  }
  const int64_t before = impl_->Before(where.directory);
  if (impl_->calls.rmdir(where.path.c_str()) != 0) {
    // The directory itself is what is missing.
    SetLastError(errno == ENOENT ? dos_error::kPathNotFound : DosErrorFromErrno(errno));
    return -1;
  }
  impl_->Gone(where.path);
  impl_->Changed(where.directory, {}, BaseName(where.path), before);
  return 0;
}

int PosixHost::FindFirst(const std::string& pattern, int attributes, FindEntry& entry) {
  entry = FindEntry{};
  size_t cut = pattern.find_last_of("\\/");
  size_t prefix = IsDrivePrefix(pattern) ? 2 : 0;
  std::string directoryPart;
  std::string mask;
  if (cut == std::string::npos || cut < prefix) {
    directoryPart = pattern.substr(0, prefix);
    mask = pattern.substr(prefix);
  } else {
    directoryPart = pattern.substr(0, cut + 1);
    mask = pattern.substr(cut + 1);
  }
  // "C:" alone stands for the drive root; an empty part for the current directory.
  int64_t seen = impl_->RealNow();
  Impl::Resolved where = impl_->Resolve(*this, directoryPart.empty() ? "." : directoryPart);
  int error = where.error;
  struct stat info {};
  if (error == 0 && !where.exists) {
    error = dos_error::kPathNotFound;
  } else if (error == 0 && !impl_->Describe(where, info)) {
    error = LookError(errno, dos_error::kPathNotFound);
  } else if (error == 0 && !S_ISDIR(info.st_mode)) {
    error = dos_error::kPathNotFound;
  }
  if (error != 0) {
    SetLastError(error);
    return error;
  }
  bool withDirectories = (attributes & kAttrDirectory) != 0;
  auto take = [&](const std::string& name, const struct stat& item) {
    bool directory = S_ISDIR(item.st_mode);
    if (!S_ISREG(item.st_mode) && !(directory && withDirectories)) return;
    FindEntry::Item found;
    found.attribute = directory ? kAttrDirectory : kAttrNormal;
    found.size = directory ? 0 : static_cast<uint32_t>(std::min<int64_t>(item.st_size, 0xFFFFFFFF));
    DosDateTime stamp = PackDosDateTime(item.st_mtim.tv_sec);
    found.date = stamp.date;
    found.time = stamp.time;
    found.name = UpperAscii(name);
    entry.results.push_back(std::move(found));
  };

  if (!HasDosWildcard(mask)) {
    if (IsValidDosName(mask)) {
      std::string name = mask;
      struct stat item {};
      // Only a name that is surely not there is "not found": a caller may delete on it.
      int lookError = 0;
      bool plainFile = impl_->calls.lstat(ChildPath(where.path, name).c_str(), &item) == 0;
      if (!plainFile && !Absent(errno)) {
        lookError = LookError(errno, 0);
      } else if (!plainFile) {
        name = impl_->FindIgnoringCase(where.path, mask, lookError).value_or("");
      }
      if (lookError != 0) {
        error = lookError;
      } else if (!name.empty()) {
        if ((plainFile && !S_ISLNK(item.st_mode)) ||
            impl_->calls.stat(ChildPath(where.path, name).c_str(), &item) == 0) {
          take(name, item);
        } else if (errno != ENOENT) {
          error = LookError(errno, dos_error::kFileNotFound);
        }
      }
      if (error != 0) {
        SetLastError(error);
        return error;
      }
    }
  } else {
    // Names known true for the mtime just seen spare the listing (and the open of the
    // directory); a fresh listing refreshes the name cache as well.
    int64_t mtime = Nanoseconds(info.st_mtim);
    auto cached = impl_->names.find(where.path);
    if (cached == impl_->names.end() || !impl_->Trusted(cached->second, mtime)) {
      DIR* dir = impl_->calls.opendir(where.path.c_str());
      if (dir == nullptr) {
        error = LookError(errno, dos_error::kPathNotFound);
        SetLastError(error);
        return error;
      }
      Impl::DirectoryNames fresh;
      error = impl_->ListNames(dir, mtime, seen, fresh);
      impl_->calls.closedir(dir);
      // A search that broke off says so: the names it missed are not known to be gone.
      if (error != 0) {
        impl_->names.erase(where.path);
        SetLastError(error);
        return error;
      }
      cached = impl_->names.insert_or_assign(where.path, std::move(fresh)).first;
    }
    for (const auto& [upper, name] : cached->second.byUpper) {
      if (!IsValidDosName(name) || !MatchesDosPattern(mask, name)) continue;
      struct stat item {};
      if (impl_->calls.stat(ChildPath(where.path, name).c_str(), &item) == 0) {
        take(name, item);
      } else if (!Absent(errno)) {
        error = LookError(errno, 0);
        SetLastError(error);
        return error;
      }
    }
    std::sort(entry.results.begin(), entry.results.end(),
              [](const FindEntry::Item& a, const FindEntry::Item& b) { return a.name < b.name; });
  }
  // The first name is part of this one search, not a second operation.
  return PosixHost::FindNext(entry);
}

int PosixHost::FindNext(FindEntry& entry) {
  if (entry.next >= entry.results.size()) {
    entry.name.clear();
    SetLastError(dos_error::kNoMoreFiles);
    return dos_error::kNoMoreFiles;
  }
  const FindEntry::Item& item = entry.results[entry.next++];
  entry.attribute = item.attribute;
  entry.time = item.time;
  entry.date = item.date;
  entry.size = item.size;
  entry.name = item.name;
  return 0;
}

void PosixHost::FindClose(FindEntry& entry) {
  entry.results.clear();
  entry.results.shrink_to_fit();
  entry.next = 0;
}

int64_t PosixHost::FreeSpace(int drive) {
  std::string directory;
  if (drive == 0) {
    directory = impl_->currentDirectory;
  } else {
    std::optional<std::string> root;
    if (drive >= 1 && drive <= 26)
      root = impl_->DriveRoot(*this, static_cast<char>('A' + drive - 1));
    if (!root) {
      SetLastError(dos_error::kInvalidDrive);
      return -1;
    }
    directory = *root;
  }
  struct statvfs info {};
  if (impl_->calls.statvfs(directory.c_str(), &info) != 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  uint64_t unit = info.f_frsize;
  uint64_t blocks = info.f_bavail;
  if (unit != 0 && blocks > static_cast<uint64_t>(kMaxFreeSpace) / unit) return kMaxFreeSpace;
  return std::min(static_cast<int64_t>(blocks * unit), kMaxFreeSpace);
}

int PosixHost::CurrentDrive() {
  return 0;
}

void PosixHost::Console(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool PosixHost::ConsoleIsTerminal() {
  // Asked for every record of a big base, so the answer is kept.
  if (terminal_ < 0) terminal_ = isatty(STDOUT_FILENO) ? 1 : 0;
  return terminal_ == 1;
}

std::string PosixHost::DriveProblem(const std::string& path) {
  if (!IsDrivePrefix(path)) return {};
  const std::string letter = UpperAscii(path.substr(0, 1));
  const std::string variable = "ZELT_DRIVE_" + letter;
  std::optional<std::string> root = GetEnv(variable);
  if (!root || root->empty()) {
    return "Drive " + letter + ": is not mapped: set " + variable +
           " to the directory that is its root\n";
  }
  struct stat info {};
  if (impl_->calls.stat(impl_->DriveRoot(*this, letter[0]).value_or("").c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return "Drive " + letter + ": is mapped to " + *root + ", which does not exist\n";
  }
  return {};
}

int PosixHost::LastError() {
  return lastError_;
}

std::optional<std::string> PosixHost::HostPath(const std::string& dosPath) {
  Impl::Resolved where = impl_->Resolve(*this, dosPath);
  if (where.error != 0) return std::nullopt;
  return where.path;
}

}  // namespace zelt
