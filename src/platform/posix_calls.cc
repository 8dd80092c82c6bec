/*
 * Folds errno values into the few DOS errors the host reports, keeping "not there" apart from
 * "could not be looked at".
 */
#include "platform/posix_calls.h"

#include <cerrno>

#include "platform/host.h"

namespace zelt {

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
    // Callers that must tell an existing name apart, such as an exclusive open, test for EEXIST
    // before coming here.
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

bool Absent(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// With missing as 0, ENOENT gives 0 and counts as no error, while EACCES still gives access
// denied.
int LookError(int error, int missing) {
  if (Absent(error)) return missing;
  const int dos = DosErrorFromErrno(error);
  return dos == dos_error::kFileNotFound || dos == dos_error::kPathNotFound
             ? dos_error::kGeneralFailure
             : dos;
}

// Widened before multiplying: 2 s and 5 ns give 2'000'000'005.
int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace zelt
