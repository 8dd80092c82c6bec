// The real host on a POSIX system: DOS-form paths mapped onto the host file system.
//
// Drive letters come from ZELT_DRIVE_<LETTER> (looked up through GetEnv); both "\" and "/"
// separate components; every component is resolved ignoring ASCII case; names that are not
// 8.3 names are invisible to directory searches. Found entries carry the attribute 0x10 for
// directories and 0 for plain files; names are reported upper-cased.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <ctime>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/host.h"

namespace zelt {

// Every system call the host makes on files and directories, so that a test can count them,
// fail one, cut a write short or stop the run at any one. Each entry sets errno as the
// system call does; a default-made table is the system's own calls.
struct PosixCalls {
  std::function<int(const char*, int, mode_t)> open = [](const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
  };
  std::function<ssize_t(int, void*, size_t)> read = ::read;
  std::function<ssize_t(int, const void*, size_t)> write = ::write;
  std::function<off_t(int, off_t, int)> lseek = ::lseek;
  std::function<int(int, off_t)> ftruncate = ::ftruncate;
  std::function<int(int)> close = ::close;
  std::function<int(int)> fdatasync = ::fdatasync;
  std::function<int(int)> fsync = ::fsync;
  std::function<int(int, struct stat*)> fstat = [](int fd, struct stat* info) {
    return ::fstat(fd, info);
  };
  std::function<int(const char*, struct stat*)> stat = [](const char* path, struct stat* info) {
    return ::stat(path, info);
  };
  std::function<int(const char*, struct stat*)> lstat = [](const char* path, struct stat* info) {
    return ::lstat(path, info);
  };
  std::function<DIR*(const char*)> opendir = ::opendir;
  std::function<dirent*(DIR*)> readdir = ::readdir;
  std::function<int(DIR*)> closedir = ::closedir;
  std::function<int(const char*, const char*)> rename = ::rename;
  std::function<int(int, const char*, int, const char*, unsigned)> renameat2 = ::renameat2;
  std::function<int(const char*, const char*)> link = ::link;
  std::function<int(const char*)> unlink = ::unlink;
  std::function<int(const char*, mode_t)> mkdir = ::mkdir;
  std::function<int(const char*)> rmdir = ::rmdir;
  std::function<int(const char*, struct statvfs*)> statvfs =
      [](const char* path, struct statvfs* info) { return ::statvfs(path, info); };
  std::function<int(int, int)> flock = ::flock;
  // The clock that directory time stamps are weighed against.
  std::function<int(clockid_t, timespec*)> clock_gettime = ::clock_gettime;
};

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
  std::string DriveProblem(const std::string& path) override;
  int LastError() override;

  // The host path a DOS-form path resolves to (existing components in their on-disk case,
  // a missing last component as written), or none when the drive is not mapped or the
  // path holds a NUL.
  std::optional<std::string> HostPath(const std::string& dosPath);

 protected:
  void SetLastError(int error) { lastError_ = error; }

 private:
  struct Impl;
  int MoveName(const std::string& from, const std::string& to, bool replace);
  std::unique_ptr<Impl> impl_;
  int lastError_ = 0;
  int terminal_ = -1;  // isatty(1) once asked: -1 not yet, else 0 or 1
};

// Keeps the process running when the reader of its console goes away early (a pipe into
// `head -1`): console writes then fail quietly and the run finishes its work, its log and its
// busy flag. A standard stream that is closed altogether gets /dev/null, so that no file the
// run opens takes its number. For the programs' entry; the rest of the process is left as
// it is.
void IgnoreBrokenConsole();

// The DOS error number for a POSIX errno.
int DosErrorFromErrno(int error);

}  // namespace zelt
