// Copying and moving files between directories and drives, with one result-code scheme:
// 1 done, 2 source missing, -(256 + e) copy failure, -(512 + e) the source could not be
// erased after a copy, -(1024 + e) a rename on one drive failed; e is the DOS error number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelt {

class Host;

struct RunContext;

inline constexpr int16_t kFileDone = 1;
inline constexpr int16_t kFileMissing = 2;
inline constexpr int kCopyFailure = 256;
inline constexpr int kEraseFailure = 512;
inline constexpr int kMoveFailure = 1024;

// Copies source into directory under the source's own file name.
int16_t FCOPY(RunContext& ctx, const std::string& source, const std::string& directory);
// Copies source to the full destination path. An existing destination is replaced only
// when the whole copy has been written; a failed copy leaves it as it was.
int16_t FILECOPY(RunContext& ctx, const std::string& source, const std::string& destination);
// Moves source into directory under its own file name.
int16_t FMOVE(RunContext& ctx, const std::string& source, const std::string& directory);
// Moves source to the full destination path.
int16_t FILEMOVE(RunContext& ctx, const std::string& source, const std::string& destination);
// A move on one drive onto a name expected to be free, in one step that never replaces:
// kFileDone (logged as FMOVE or FILEMOVE would, by name), or 0 when it was not done and the
// move must go the full way, which looks at both names first.
int16_t MoveOntoFreeName(RunContext& ctx, const char* name, const std::string& source,
                         const std::string& destination);
// A move on one drive whose source may be gone: kFileMissing (logged as FMOVE or FILEMOVE would, by
// name) when a look finds it surely not there, else 0 and the move must go the full way.
int16_t MoveOfGoneSource(RunContext& ctx, const char* name, const std::string& source);

// Whether a and b name one file; none when the host could not tell.
std::optional<bool> OneFile(Host& host, const std::string& a, const std::string& b);

// Tells the console and the log that a file could not be deleted (with the host's error).
void ReportFileNotDeleted(RunContext& ctx, const std::string& path);

// True when a search for path with normal attributes finds a file.
bool FileExists(RunContext& ctx, const std::string& path);
// The same, telling a search that failed apart from a file that surely is not there.
enum class FileSeen { kThere, kGone, kUnknown };
FileSeen LookForFile(RunContext& ctx, const std::string& path);
// Whether two paths are taken to lie on one drive; a path with a drive letter and one
// without count as different drives.
bool SameDrive(const std::string& a, const std::string& b);
// Both found by a search with equal date, time and size: a copy would change nothing.
bool SameStamp(Host& host, const std::string& a, const std::string& b);
// Whether both hold the same bytes; unset when either cannot be read.
std::optional<bool> SameBytes(Host& host, const std::string& a, const std::string& b);

}  // namespace zelt
