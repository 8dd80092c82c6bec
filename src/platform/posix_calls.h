// The system calls the POSIX host makes on files and directories, in one table, and what their
// errno values mean as DOS errors.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include <functional>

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

// The DOS error number for a POSIX errno.
int DosErrorFromErrno(int error);

// Whether a failed call's errno says the name is not there, as against that it could not be
// looked at.
bool Absent(int error);

// The DOS error of a look that failed: missing when errno says the name is not there, else
// what kept it from being looked at (never one that reads as "not there").
int LookError(int error, int missing);

int64_t Nanoseconds(const timespec& t);

}  // namespace zelt
