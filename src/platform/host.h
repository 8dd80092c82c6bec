// The host operations the logic needs. Paths are DOS-form texts (optional drive letter,
// backslashes, 8.3 names); a host maps them onto its own file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelt {

// DOS error numbers the logic tests or reports.
namespace dos_error {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kDiskFull = 39;
inline constexpr int kFileExists = 80;   // an exclusive create found the file
inline constexpr int kOpenFailed = 110;  // what OS/2 reports for a missing file
inline constexpr int kGeneralFailure = 31;
inline constexpr int kLockViolation = 33;

// DOS reports a missing file as 2, OS/2 as 110; callers treat both alike.
inline constexpr bool IsMissingFile(int error) {
  return error == kFileNotFound || error == kOpenFailed;
}
}  // namespace dos_error

// Directory search attributes.
inline constexpr int kAttrNormal = 0x00;
inline constexpr int kAttrDirectory = 0x10;
// Not a DOS attribute: a search for callers that use only the names it finds. A host that
// can tell a plain file from its directory listing alone hands such a name out without
// describing it (time, date and size are 0 then), so the name may be gone already.
inline constexpr int kFindNamesOnly = 0x100;
// Not a DOS attribute: a search whose names are read from the directory itself, never from
// names a host keeps, for a look that must see another program's change made a moment ago.
inline constexpr int kFindFresh = 0x200;

struct HostDate {
  int day = 1;        // 1-31
  int month = 1;      // 1-12
  int year = 1980;    // full year
  int dayOfWeek = 2;  // 0 = Sunday
};

struct HostTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// One found entry of a directory search, plus the snapshot the search walks.
struct FindEntry {
  uint8_t attribute = 0;
  uint16_t time = 0;  // packed DOS time: hour << 11 | minute << 5 | second / 2
  uint16_t date = 0;  // packed DOS date: (year - 1980) << 9 | month << 5 | day
  uint32_t size = 0;
  std::string name;  // upper case, at most 12 characters

  struct Item {
    uint8_t attribute = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    std::string name;
    // A host that describes a name only when it hands it out keeps its own spelling here
    // until then; empty once the fields above are filled.
    std::string hostName;
    bool hostPlain = false;  // the host's listing told a plain file
  };
  std::vector<Item> results;  // snapshot taken by FindFirst, sorted by name ignoring case
  size_t next = 0;            // index of the next item FindNext hands out
  std::string hostDirectory;  // where the names still to be described are
  bool withDirectories = false;
  bool namesOnly = false;
};

enum class OpenMode {
  kReadOnly,               // must exist
  kReadWrite,              // must exist
  kReadWriteCreate,        // created when missing, never truncated
  kReadShared,             // read only, others may read and write
  kReadWriteCreateShared,  // created when missing, never truncated, shared
  kCreateExclusive,        // read and write, fails with 80 when the file exists
  // Read and write, created when missing, never truncated; every write lands at the end the
  // file has at that moment, whatever another program did to it since it was last looked at.
  kReadAppendCreate,
};

enum class SeekFrom { kStart, kCurrent, kEnd };

class Host {
 public:
  virtual ~Host() = default;

  // The running program's full path, in DOS form (backslashes).
  virtual std::string ProgramPath() = 0;
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;
  virtual HostDate Today() = 0;
  virtual HostTime Now() = 0;
  virtual void Wait(int seconds) = 0;

  // Every operation below that fails sets LastError() to a DOS error number.
  // Open gives a handle >= 1, or -1.
  virtual int Open(const std::string& path, OpenMode mode) = 0;
  // Bytes read (0 at the end), or -1.
  virtual int32_t Read(int handle, void* buffer, int32_t count) = 0;
  // Bytes written, or -1.
  virtual int32_t Write(int handle, const void* buffer, int32_t count) = 0;
  // New position, or -1.
  virtual int64_t Seek(int handle, int64_t offset, SeekFrom from) = 0;
  virtual int Close(int handle) = 0;  // 0 or -1
  // Cuts the open file back to size bytes (never longer). 0 or -1.
  virtual int Truncate(int handle, int64_t size) = 0;
  // Puts the open file's data on disk: what a later step relies on must survive a power cut.
  // POSIX: fdatasync; DOS: commit file (INT 21h, AH=68h); OS/2: DosResetBuffer.
  virtual int FlushFile(int handle) = 0;  // 0 or -1
  // Puts the directory's names on disk, so that a name made or removed in it survives a power cut.
  // POSIX: fsync of the directory; DOS and OS/2 have none: their commit of a file writes its
  // directory entry with it.
  virtual int FlushDirectory(const std::string& path) = 0;  // 0 or -1; a DOS-form path
  virtual int Delete(const std::string& path) = 0;          // 0 or -1
  // Same drive only (17 otherwise); an existing destination is replaced atomically.
  virtual int Rename(const std::string& from, const std::string& to) = 0;  // 0 or -1
  // As Rename, but never replaces: -1 with 80 when `to` exists, checked in the same step as
  // the move, so a name another program takes meanwhile is not lost.
  virtual int RenameNew(const std::string& from, const std::string& to) = 0;  // 0 or -1
  // True when both paths name one existing file (two spellings of one file included). False
  // with LastError() 0 when they surely do not, with another error when it could not be told.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // The size of the file open under handle while path still names that very file, so that
  // a handle held between writes never writes into a file another program has replaced: -1
  // with LastError() 0 when path names another file or none, with the error when it could
  // not be told.
  virtual int64_t SizeWhileNamed(int handle, const std::string& path) = 0;
  // An advisory lock on an open file, held until the handle is closed or the program ends
  // (however it ends). 0 once locked while path still names that file; -1 with 33 when
  // another holder has it, with 2 when path no longer names the file.
  virtual int LockFile(int handle, const std::string& path) = 0;
  virtual int MakeDirectory(const std::string& path) = 0;    // 0 or -1
  virtual int RemoveDirectory(const std::string& path) = 0;  // 0 or -1

  // 0 when an entry was found, else the DOS error number (2 or 18 for no match, 3 for a
  // missing directory). FindClose is called after every FindFirst.
  virtual int FindFirst(const std::string& pattern, int attributes, FindEntry& entry) = 0;
  virtual int FindNext(FindEntry& entry) = 0;
  virtual void FindClose(FindEntry& entry) = 0;

  // Free bytes of a drive (0 = current, 1 = A, ...), at most 0xFFFFFFFE, or -1 when unknown.
  virtual int64_t FreeSpace(int drive) = 0;
  virtual int CurrentDrive() = 0;

  virtual void Console(const std::string& text) = 0;
  // True when console output reaches a terminal, where lines that overwrite each other help.
  virtual bool ConsoleIsTerminal() = 0;
  // For a run whose output a program reads: from now on console lines go to standard error,
  // so that standard output carries nothing but what Document writes.
  virtual void ConsoleToErrors() = 0;
  virtual void Document(const std::string& text) = 0;
  // What keeps the drive a path names from being used, as a console line: the drive is not
  // mapped, or mapped to a directory that does not exist. Empty when neither.
  virtual std::string DriveProblem(const std::string& path) = 0;
  virtual int LastError() = 0;

  // For a mailer that reads host paths: the host path a DOS-form path leads to (components
  // that stand on disk in their own case), or none when it cannot be mapped.
  virtual std::optional<std::string> HostPath(const std::string& dosPath) = 0;
  // The DOS form of a host path: under the drive whose mapped root holds it, else the path
  // itself with backslashes.
  virtual std::string DosPath(const std::string& hostPath) = 0;
  // This process's id, and whether a process of that id runs now.
  virtual int ProcessId() = 0;
  virtual bool ProcessRuns(int pid) = 0;
};

}  // namespace zelt
