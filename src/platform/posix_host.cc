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
#include <vector>

#include "platform/directory_cache.h"
#include "platform/dos_name.h"
#include "platform/path_resolver.h"

namespace zelt {

namespace {

constexpr int64_t kMaxFreeSpace = 0xFFFFFFFE;

// A descriptor of our own that closes itself.
class OwnDescriptor {
 public:
  OwnDescriptor(const PosixCalls& calls, int descriptor) : calls_(calls), descriptor_(descriptor) {}
  ~OwnDescriptor() {
    if (descriptor_ >= 0) calls_.close(descriptor_);
  }
  OwnDescriptor(const OwnDescriptor&) = delete;
  OwnDescriptor& operator=(const OwnDescriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  const PosixCalls& calls_;
  int descriptor_;
};

// Nanosecond stamps come from the kernel's coarse clock, up to one tick behind.
int64_t FineStampNanoseconds() {
  timespec tick{};
  clock_getres(CLOCK_REALTIME_COARSE, &tick);
  return std::max<int64_t>(Nanoseconds(tick), 1'000'000);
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

struct PosixHost::Impl {
  Impl(PosixHost& host, PosixCalls systemCalls, const std::string& currentDirectory)
      : calls(std::move(systemCalls)),
        cache(
            calls,
            [this] {
              timespec now{};
              calls.clock_gettime(CLOCK_REALTIME, &now);
              return Nanoseconds(now);
            },
            FineStampNanoseconds()),
        resolver(
            calls, cache, [&host](const std::string& name) { return host.GetEnv(name); },
            currentDirectory) {}

  // What stat says of a resolved path that exists, reusing the resolver's lstat where it tells.
  bool Describe(const ResolvedPath& where, struct stat& info) const {
    if (where.described && !S_ISLNK(where.info.st_mode)) {
      info = where.info;
      return true;
    }
    return calls.stat(where.path.c_str(), &info) == 0;
  }

  // 0 when where is a directory that can be searched, with info what stat says of it, else
  // the DOS error of the search.
  int SearchedDirectory(const ResolvedPath& where, struct stat& info) const {
    if (where.error != 0) return where.error;
    if (!where.exists) return dos_error::kPathNotFound;
    if (!Describe(where, info)) return LookError(errno, dos_error::kPathNotFound);
    return S_ISDIR(info.st_mode) ? 0 : dos_error::kPathNotFound;
  }

  // A search hands out plain files, and directories when it asks for them: false for
  // another kind, else true with found described by what stat says of it.
  static bool Fill(FindEntry::Item& found, const struct stat& item, bool withDirectories) {
    bool directory = S_ISDIR(item.st_mode);
    if (!S_ISREG(item.st_mode) && !(directory && withDirectories)) return false;
    found.attribute = directory ? kAttrDirectory : kAttrNormal;
    found.size = directory ? 0 : static_cast<uint32_t>(std::min<int64_t>(item.st_size, 0xFFFFFFFF));
    DosDateTime stamp = PackDosDateTime(item.st_mtim.tv_sec);
    found.date = stamp.date;
    found.time = stamp.time;
    found.hostName.clear();
    return true;
  }

  static void Take(std::vector<FindEntry::Item>& results, const std::string& name,
                   const struct stat& item, bool withDirectories) {
    FindEntry::Item found;
    found.name = UpperAscii(name);
    if (Fill(found, item, withDirectories)) results.push_back(std::move(found));
  }

  // A name of a wildcard search, described once the walk reaches it: 0 when it is handed
  // out, -1 when it is gone by then or of a kind the search skips, else the error that
  // kept it from being looked at.
  int Reach(const std::string& directory, FindEntry::Item& item, bool withDirectories) const {
    struct stat info {};
    if (calls.stat(ChildPath(directory, item.hostName).c_str(), &info) != 0)
      return Absent(errno) ? -1 : LookError(errno, 0);
    return Fill(item, info, withDirectories) ? 0 : -1;
  }

  // A search for one name without wildcards: 0 with the name in results when it is there,
  // 0 with none when it surely is not (a caller may delete on that), else the error.
  // directoryTime: the directory's mtime as the search just saw it.
  int FindNamed(const std::string& directory, const std::string& mask, int64_t directoryTime,
                bool withDirectories, std::vector<FindEntry::Item>& results) {
    if (!IsValidDosName(mask)) return 0;
    std::string name = mask;
    struct stat item {};
    const bool asWritten = calls.lstat(ChildPath(directory, name).c_str(), &item) == 0;
    if (!asWritten && !Absent(errno)) return LookError(errno, 0);
    if (!asWritten) {
      int lookError = 0;
      name = cache.FindIgnoringCase(directory, mask, lookError, directoryTime).value_or("");
      if (lookError != 0) return lookError;
      if (name.empty()) return 0;
    }
    if ((asWritten && !S_ISLNK(item.st_mode)) ||
        calls.stat(ChildPath(directory, name).c_str(), &item) == 0) {
      Take(results, name, item, withDirectories);
      return 0;
    }
    return errno != ENOENT ? LookError(errno, dos_error::kFileNotFound) : 0;
  }

  // A search for one name through the resolver's lookup of its whole path: 0 with the name in
  // results when it is there, 0 with none when it surely is not, the error when it could not
  // be told, or -1 when the lookup did not settle whether its directory is one to search.
  int FindByPath(const ResolvedPath& where, bool withDirectories,
                 std::vector<FindEntry::Item>& results) {
    if (where.error != 0) return where.error;
    if (where.parentMissing) return dos_error::kPathNotFound;
    // Missing, in a directory the resolver saw as one (not walked component by component).
    if (!where.exists) return where.directoryTime >= 0 ? 0 : -1;
    struct stat item {};
    if (Describe(where, item)) {
      Take(results, BaseName(where.path), item, withDirectories);
      return 0;
    }
    return errno != ENOENT ? LookError(errno, dos_error::kFileNotFound) : 0;
  }

  // A search with wildcards over the directory's names (kept ones when they are known true
  // for the mtime just seen, which spares the listing), sorted by name. Each is described
  // only when the walk reaches it: a search whose only use is its status stats one name.
  int FindMatching(const std::string& directory, const std::string& mask, int64_t mtime,
                   int64_t seen, bool fresh, std::vector<FindEntry::Item>& results) {
    const DirectoryNames* names = nullptr;
    const Kept kept = fresh ? Kept::kReadAgain : Kept::kWhenTrue;
    if (int error = cache.Listing(directory, mtime, seen, names, false, kept); error != 0) {
      return error;
    }
    for (const auto& [upper, name] : names->byUpper) {
      if (!IsValidDosName(name) || !MatchesDosPattern(mask, name)) continue;
      FindEntry::Item found;
      found.name = upper;
      found.hostName = name;
      found.hostPlain = names->plain.count(name) != 0;
      results.push_back(std::move(found));
    }
    std::sort(results.begin(), results.end(),
              [](const FindEntry::Item& a, const FindEntry::Item& b) { return a.name < b.name; });
    return 0;
  }

  // An open file: its descriptor, and where the descriptor's offset stands when we know it,
  // so that a seek to where it already is costs no call.
  struct Slot {
    int descriptor = -1;      // -1 when the handle is free
    int64_t position = -1;    // -1 when not known
    bool append = false;      // every write goes to the end, wherever that is then
    bool identified = false;  // device and inode below hold the open file's identity
    dev_t device = 0;
    ino_t inode = 0;
  };

  int NewHandle(int descriptor, bool append) {
    const Slot fresh{descriptor, 0, append};
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].descriptor < 0) {
        slots[i] = fresh;
        return static_cast<int>(i) + 1;
      }
    }
    slots.push_back(fresh);
    return static_cast<int>(slots.size());
  }

  Slot* Find(int handle) {
    if (handle < 1 || static_cast<size_t>(handle) > slots.size()) return nullptr;
    Slot& slot = slots[static_cast<size_t>(handle) - 1];
    return slot.descriptor < 0 ? nullptr : &slot;
  }

  int Descriptor(int handle) {
    const Slot* slot = Find(handle);
    return slot == nullptr ? -1 : slot->descriptor;
  }

  PosixCalls calls;
  DirectoryCache cache;
  PathResolver resolver;
  std::vector<Slot> slots;  // by handle - 1
};

PosixHost::PosixHost(std::string currentDirectory, PosixCalls calls)
    : impl_(std::make_unique<Impl>(*this, std::move(calls), currentDirectory)) {}

PosixHost::~PosixHost() {
  std::fflush(stdout);
  for (const Impl::Slot& slot : impl_->slots) {
    if (slot.descriptor >= 0) impl_->calls.close(slot.descriptor);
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
  // A waiting program shows why it waits.
  std::fflush(stdout);
  if (seconds <= 0) return;
  timespec left{seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int PosixHost::Open(const std::string& path, OpenMode mode) {
  ResolvedPath where = impl_->resolver.Resolve(path);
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
  const int64_t before =
      creates && !where.exists ? impl_->cache.Before(where.directory, where.directoryTime) : -1;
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
  if (creates && !where.exists)
    impl_->cache.Changed(where.directory, BaseName(where.path), {}, before);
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
  return impl_->NewHandle(descriptor, mode == OpenMode::kReadAppendCreate);
}

int32_t PosixHost::Read(int handle, void* buffer, int32_t count) {
  Impl::Slot* slot = impl_->Find(handle);
  if (slot == nullptr) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  auto* bytes = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const auto want = static_cast<size_t>(count - done);
    ssize_t got = impl_->calls.read(slot->descriptor, bytes + done, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (done > 0) break;
      slot->position = -1;
      SetLastError(DosErrorFromErrno(errno));
      return -1;
    }
    done += static_cast<int32_t>(got);
    // A plain file reads short only at its end: one more call would only say so.
    if (static_cast<size_t>(got) < want) break;
  }
  if (slot->position >= 0) slot->position += done;
  return done;
}

int32_t PosixHost::Write(int handle, const void* buffer, int32_t count) {
  Impl::Slot* slot = impl_->Find(handle);
  if (slot == nullptr) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  int32_t done = 0;
  int32_t result = 0;
  while (done < count) {
    ssize_t put =
        impl_->calls.write(slot->descriptor, bytes + done, static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A short count tells the caller the disk is full, as DOS does.
      SetLastError(put == 0 ? dos_error::kDiskFull : DosErrorFromErrno(errno));
      if (done == 0) result = -1;
      break;
    }
    done += static_cast<int32_t>(put);
  }
  // An append lands wherever the end is by then.
  if (slot->append || result < 0) {
    slot->position = -1;
  } else if (slot->position >= 0) {
    slot->position += done;
  }
  return result < 0 ? -1 : done;
}

int64_t PosixHost::Seek(int handle, int64_t offset, SeekFrom from) {
  Impl::Slot* slot = impl_->Find(handle);
  if (slot == nullptr) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  // Where the descriptor already stands, it stays.
  if (slot->position >= 0 && from != SeekFrom::kEnd &&
      (from == SeekFrom::kStart ? offset : slot->position + offset) == slot->position) {
    return slot->position;
  }
  int whence = from == SeekFrom::kStart     ? SEEK_SET
               : from == SeekFrom::kCurrent ? SEEK_CUR
                                            : SEEK_END;
  off_t position = impl_->calls.lseek(slot->descriptor, static_cast<off_t>(offset), whence);
  if (position < 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  slot->position = position;
  return position;
}

int PosixHost::Close(int handle) {
  Impl::Slot* slot = impl_->Find(handle);
  if (slot == nullptr) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  const int descriptor = slot->descriptor;
  *slot = Impl::Slot{};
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
  ResolvedPath where = impl_->resolver.Resolve(path);
  if (where.error != 0) {
    SetLastError(where.error);
    return -1;
  }
  const OwnDescriptor directory(impl_->calls,
                                impl_->calls.open(where.path.c_str(), O_RDONLY | O_DIRECTORY, 0));
  if (directory.get() < 0) {
    SetLastError(errno == ENOENT ? dos_error::kPathNotFound : DosErrorFromErrno(errno));
    return -1;
  }
  if (impl_->calls.fsync(directory.get()) != 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  return 0;
}

int PosixHost::Delete(const std::string& path) {
  // Most names stand as the logic writes them: unlinked so, with no look first. Only a name
  // not there as written is looked for ignoring case.
  if (const std::optional<ResolvedPath> written = impl_->resolver.AsWritten(path)) {
    const int64_t before = impl_->cache.Before(written->directory);
    if (impl_->calls.unlink(written->path.c_str()) == 0) {
      impl_->cache.Changed(written->directory, {}, BaseName(written->path), before);
      return 0;
    }
    if (!Absent(errno)) {
      SetLastError(DosErrorFromErrno(errno));
      return -1;
    }
    // A file already gone (a "^" file the mailer sent) from a directory seen just now: its
    // kept names tell whether another spelling is there, with no walk and no second unlink.
    if (before >= 0) {
      int lookError = 0;
      const std::optional<std::string> other = impl_->cache.FindIgnoringCase(
          written->directory, BaseName(written->path), lookError, before);
      if (lookError != 0 || !other) {
        SetLastError(lookError != 0 ? lookError : DosErrorFromErrno(ENOENT));
        return -1;
      }
    }
  }
  ResolvedPath where = impl_->resolver.Resolve(path);
  if (int error = where.PlaceError(); error != 0) {
    SetLastError(error);
    return -1;
  }
  const int64_t before = impl_->cache.Before(where.directory);
  // A directory fails with EISDIR, which is access denied as on DOS.
  if (impl_->calls.unlink(where.path.c_str()) != 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  impl_->cache.Changed(where.directory, {}, BaseName(where.path), before);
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
  ResolvedPath target = impl_->resolver.Resolve(to);
  // Most sources stand as the logic writes them: moved so, with no look first; only one not
  // there as written goes the full way, which also tells its errors in their order.
  const std::optional<ResolvedPath> written = impl_->resolver.AsWritten(from);
  if (written && target.error == 0 &&
      impl_->resolver.DeviceError(from, to, *written, target) == 0 && target.PlaceError() == 0 &&
      (replace || !target.exists)) {
    if (MoveResolved(*written, target, replace) == 0) return 0;
    if (!Absent(errno)) {
      SetLastError(errno == EEXIST ? dos_error::kFileExists : DosErrorFromErrno(errno));
      return -1;
    }
  }
  ResolvedPath source = impl_->resolver.Resolve(from);
  int error = source.error != 0 ? source.error : target.error;
  if (error == 0) error = impl_->resolver.DeviceError(from, to, source, target);
  if (error == 0) error = source.PlaceError();
  if (error == 0 && !source.exists) error = dos_error::kFileNotFound;
  if (error == 0) error = target.PlaceError();
  if (error == 0 && !replace && target.exists) error = dos_error::kFileExists;
  if (error != 0) {
    SetLastError(error);
    return -1;
  }
  if (MoveResolved(source, target, replace) == 0) return 0;
  SetLastError(errno == EEXIST ? dos_error::kFileExists : DosErrorFromErrno(errno));
  return -1;
}

int PosixHost::MoveResolved(const ResolvedPath& source, const ResolvedPath& target, bool replace) {
  const bool oneDirectory = source.directory == target.directory;
  const int64_t sourceBefore = impl_->cache.Before(source.directory);
  const int64_t targetBefore =
      oneDirectory ? sourceBefore : impl_->cache.Before(target.directory, target.directoryTime);
  const int moved = replace ? impl_->calls.rename(source.path.c_str(), target.path.c_str())
                            : RenameNoReplace(impl_->calls, source.path, target.path);
  if (moved != 0) return -1;
  impl_->cache.Gone(source.path);
  if (oneDirectory) {
    impl_->cache.Changed(source.directory, BaseName(target.path), BaseName(source.path),
                         sourceBefore);
  } else {
    impl_->cache.Changed(source.directory, {}, BaseName(source.path), sourceBefore);
    impl_->cache.Changed(target.directory, BaseName(target.path), {}, targetBefore);
  }
  return 0;
}

bool PosixHost::SameFile(const std::string& a, const std::string& b) {
  ResolvedPath whereA = impl_->resolver.Resolve(a);
  ResolvedPath whereB = impl_->resolver.Resolve(b);
  struct stat statA {};
  struct stat statB {};
  // 0 with info filled, -1 when the path names no file, else the error that hid it.
  auto identify = [this](const ResolvedPath& where, struct stat& info) {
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

int64_t PosixHost::SizeWhileNamed(int handle, const std::string& path) {
  Impl::Slot* slot = impl_->Find(handle);
  if (slot == nullptr) {
    SetLastError(dos_error::kInvalidHandle);
    return -1;
  }
  struct stat info {};
  // The open file's identity is asked once; it does not change while the handle is open.
  if (!slot->identified) {
    if (impl_->calls.fstat(slot->descriptor, &info) != 0) {
      SetLastError(DosErrorFromErrno(errno));
      return -1;
    }
    slot->identified = true;
    slot->device = info.st_dev;
    slot->inode = info.st_ino;
  }
  const ResolvedPath where = impl_->resolver.Resolve(path);
  int error = where.error;
  if (error == 0 && !where.exists) error = -1;
  if (error == 0 && !impl_->Describe(where, info)) error = Absent(errno) ? -1 : LookError(errno, 0);
  if (error == 0 && (info.st_dev != slot->device || info.st_ino != slot->inode)) error = -1;
  if (error != 0) {
    SetLastError(error == -1 || error == dos_error::kPathNotFound ? 0 : error);
    return -1;
  }
  SetLastError(0);
  return info.st_size;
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
  ResolvedPath where = impl_->resolver.Resolve(path);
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
  ResolvedPath where = impl_->resolver.Resolve(path);
  if (int error = where.PlaceError(); error != 0) {
    SetLastError(error);
    return -1;
  }
  const int64_t before = impl_->cache.Before(where.directory, where.directoryTime);
  if (impl_->calls.mkdir(where.path.c_str(), 0777) != 0) {
    SetLastError(DosErrorFromErrno(errno));
    return -1;
  }
  impl_->cache.Changed(where.directory, BaseName(where.path), {}, before);
  return 0;
}

int PosixHost::RemoveDirectory(const std::string& path) {
  ResolvedPath where = impl_->resolver.Resolve(path);
  if (int error = where.PlaceError(); error != 0) {
    SetLastError(error);
    return -1;
  }
  const int64_t before = impl_->cache.Before(where.directory);
  if (impl_->calls.rmdir(where.path.c_str()) != 0) {
    // The directory itself is what is missing.
    SetLastError(errno == ENOENT ? dos_error::kPathNotFound : DosErrorFromErrno(errno));
    return -1;
  }
  impl_->cache.Gone(where.path);
  impl_->cache.Changed(where.directory, {}, BaseName(where.path), before);
  return 0;
}

int PosixHost::FindFirst(const std::string& pattern, int attributes, FindEntry& entry) {
  entry = FindEntry{};
  const SearchPattern search = SplitSearchPattern(pattern);
  const bool withDirectories = (attributes & kAttrDirectory) != 0;
  const bool fresh = (attributes & kFindFresh) != 0;
  // A fresh look at one name goes through the directory's listing like any other.
  const bool named = !HasDosWildcard(search.mask) && !fresh;
  // One name is looked up as a whole path, which settles its directory in the same call.
  int error =
      named && IsValidDosName(search.mask)
          ? impl_->FindByPath(impl_->resolver.Resolve(pattern), withDirectories, entry.results)
          : -1;
  if (error < 0) {
    const int64_t seen = impl_->cache.Now();
    const ResolvedPath where = impl_->resolver.Resolve(search.directory);
    struct stat info {};
    error = impl_->SearchedDirectory(where, info);
    if (error == 0 && !named) {
      entry.hostDirectory = where.path;
      entry.withDirectories = withDirectories;
      entry.namesOnly = (attributes & kFindNamesOnly) != 0;
      error = impl_->FindMatching(where.path, search.mask, Nanoseconds(info.st_mtim), seen, fresh,
                                  entry.results);
    } else if (error == 0) {
      error = impl_->FindNamed(where.path, search.mask, Nanoseconds(info.st_mtim), withDirectories,
                               entry.results);
    }
  }
  if (error != 0) {
    SetLastError(error);
    return error;
  }
  // The first name is part of this one search, not a second operation.
  return PosixHost::FindNext(entry);
}

int PosixHost::FindNext(FindEntry& entry) {
  while (entry.next < entry.results.size()) {
    FindEntry::Item& item = entry.results[entry.next++];
    // A plain file by the listing needs no look of its own when only its name is wanted.
    if (entry.namesOnly && item.hostPlain) {
      item.attribute = kAttrNormal;
      item.hostName.clear();
    }
    const int reached =
        item.hostName.empty() ? 0 : impl_->Reach(entry.hostDirectory, item, entry.withDirectories);
    if (reached < 0) continue;
    if (reached > 0) {
      // A name that could not be looked at ends the walk: what lies behind it is unknown.
      entry.next = entry.results.size();
      entry.name.clear();
      SetLastError(reached);
      return reached;
    }
    entry.attribute = item.attribute;
    entry.time = item.time;
    entry.date = item.date;
    entry.size = item.size;
    entry.name = item.name;
    return 0;
  }
  entry.name.clear();
  SetLastError(dos_error::kNoMoreFiles);
  return dos_error::kNoMoreFiles;
}

void PosixHost::FindClose(FindEntry& entry) {
  entry.results.clear();
  entry.results.shrink_to_fit();
  entry.next = 0;
  entry.hostDirectory.clear();
}

int64_t PosixHost::FreeSpace(int drive) {
  std::string directory;
  if (drive == 0) {
    directory = impl_->resolver.CurrentDirectory();
  } else {
    std::optional<std::string> root;
    if (drive >= 1 && drive <= 26)
      root = impl_->resolver.DriveRoot(static_cast<char>('A' + drive - 1));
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
  std::FILE* stream = consoleToErrors_ ? stderr : stdout;
  std::fwrite(text.data(), 1, text.size(), stream);
  // Progress lines overwrite each other on a terminal; elsewhere stdio gathers the lines.
  if (ConsoleIsTerminal()) std::fflush(stream);
}

bool PosixHost::ConsoleIsTerminal() {
  // Asked for every record of a big base, so the answer is kept.
  if (terminal_ < 0) terminal_ = isatty(consoleToErrors_ ? STDERR_FILENO : STDOUT_FILENO) ? 1 : 0;
  return terminal_ == 1;
}

void PosixHost::ConsoleToErrors() {
  // What stdio gathered so far belongs to the console too, ahead of the document.
  std::fflush(stdout);
  consoleToErrors_ = true;
  terminal_ = -1;
}

void PosixHost::Document(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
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
  if (impl_->calls.stat(impl_->resolver.DriveRoot(letter[0]).value_or("").c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return "Drive " + letter + ": is mapped to " + *root + ", which does not exist\n";
  }
  return {};
}

int PosixHost::LastError() {
  return lastError_;
}

std::optional<std::string> PosixHost::HostPath(const std::string& dosPath) {
  ResolvedPath where = impl_->resolver.Resolve(dosPath);
  if (where.error != 0) return std::nullopt;
  return where.path;
}

std::string PosixHost::DosPath(const std::string& hostPath) {
  // The deepest mapped root that holds the path names it, as a drive nested in another would.
  std::string best;
  char bestLetter = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::optional<std::string> root = impl_->resolver.DriveRoot(letter);
    if (!root || root->empty()) continue;
    std::string prefix = AbsoluteHostPath(*root);
    if (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    const bool holds = hostPath.size() > prefix.size() &&
                       hostPath.compare(0, prefix.size(), prefix) == 0 &&
                       (hostPath[prefix.size()] == '/' || prefix == "/");
    if (holds && (bestLetter == 0 || prefix.size() > best.size())) {
      best = prefix;
      bestLetter = letter;
    }
  }
  std::string dos = bestLetter == 0 ? hostPath
                                    : std::string(1, bestLetter) + ":" +
                                          hostPath.substr(best == "/" ? 0 : best.size());
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

int PosixHost::ProcessId() {
  return static_cast<int>(getpid());
}

bool PosixHost::ProcessRuns(int pid) {
  if (pid <= 0) return false;
  // One that runs under another user cannot be signalled, but it runs.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace zelt
