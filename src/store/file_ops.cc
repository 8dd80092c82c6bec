#include "store/file_ops.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"

namespace zelt {

namespace {

// A multiple of the classic 4096-byte copy block: fewer calls on large bundles.
constexpr int32_t kCopyBlock = 8 * 4096;

int16_t Code(int base, int error) {
  return static_cast<int16_t>(-(base + error));
}

void LogResult(RunContext& ctx, const char* name, int16_t result) {
  LogDebug(ctx, StringPrintf("%s returned with code%d\r\n", name, result));
}

std::string IntoDirectory(const std::string& source, const std::string& directory) {
  return WithBackslash(directory) + FileNamePart(source);
}

// Beside the destination, an 8.3 name made from its base name; never the destination's
// own name nor the source.
std::string ScratchPath(Host& host, const std::string& source, const std::string& destination) {
  const std::string name = FileNamePart(destination);
  std::string scratch;
  for (char last : {'C', 'D', 'E'}) {
    scratch = CopyScratchPath(destination, last);
    if (ToUpper(FileNamePart(scratch)) != ToUpper(name) && !host.SameFile(scratch, source)) break;
  }
  return scratch;
}

// Copies the open source into the open scratch file; 0 or the DOS error.
int CopyData(Host& host, int from, int to) {
  BlockReader in(host, from, kCopyBlock);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    const auto got = static_cast<int32_t>(block.size());
    int32_t put = host.Write(to, block.data(), got);
    if (put < 0) return host.LastError();
    // A short write is what a full disk gives.
    if (put != got) return dos_error::kDiskFull;
  }
  return in.failed() ? host.LastError() : 0;
}

// The copy itself; quiet is set when nothing had to be done (no log line then).
int16_t CopyFile(RunContext& ctx, const std::string& source, const std::string& destination,
                 bool& quiet) {
  Host& host = ctx.host;
  quiet = true;
  if (host.SameFile(source, destination)) return kFileDone;
  if (SameStamp(host, source, destination)) return kFileDone;
  quiet = false;

  OpenFile from(host, source, OpenMode::kReadShared);
  if (!from.IsOpen()) {
    int error = host.LastError();
    return dos_error::IsMissingFile(error) ? kFileMissing : Code(kCopyFailure, error);
  }
  // The copy is written under a scratch name and renamed into place, so the destination
  // is never a partial file and keeps its old contents when the copy fails.
  std::string scratch = ScratchPath(host, source, destination);
  if (host.Delete(scratch) != 0 && !dos_error::IsMissingFile(host.LastError())) {
    int error = host.LastError();
    from.Close();
    return Code(kCopyFailure, error);
  }
  OpenFile to(host, scratch, OpenMode::kCreateExclusive);
  if (!to.IsOpen()) {
    int error = host.LastError();
    from.Close();
    return Code(kCopyFailure, error);
  }
  int error = CopyData(host, from.handle(), to.handle());
  from.Close();
  // On disk before its name does: a power cut must not leave an empty file in its place.
  if (error == 0) error = SyncFile(ctx, to.handle());
  if (to.Close() != 0 && error == 0) error = host.LastError();
  if (error == 0 && host.Rename(scratch, destination) != 0) error = host.LastError();
  if (error != 0) {
    host.Delete(scratch);
    return Code(kCopyFailure, error);
  }
  return kFileDone;
}

int16_t CopyLogged(RunContext& ctx, const char* name, const std::string& source,
                   const std::string& destination) {
  bool quiet = false;
  int16_t result = CopyFile(ctx, source, destination, quiet);
  if (!quiet) LogResult(ctx, name, result);
  return result;
}

// Copy, then erase the source: how a file crosses drives.
int16_t CopyAndErase(RunContext& ctx, const char* copyName, const std::string& source,
                     const std::string& destination) {
  int16_t result = CopyLogged(ctx, copyName, source, destination);
  if (result <= 0) return result;
  if (ctx.host.Delete(source) == 0) return kFileDone;
  int error = ctx.host.LastError();
  return dos_error::IsMissingFile(error) ? kFileMissing : Code(kEraseFailure, error);
}

int16_t MoveFile(RunContext& ctx, const std::string& source, const std::string& destination,
                 bool sameDrive, const char* copyName) {
  Host& host = ctx.host;
  // Erasing the source of a move onto itself would lose the file, and so would erasing one
  // that may be the destination.
  const std::optional<bool> one = OneFile(host, source, destination);
  if (!one) return Code(kMoveFailure, host.LastError());
  if (*one) return kFileDone;
  if (!sameDrive) return CopyAndErase(ctx, copyName, source, destination);
  // Only a source surely not there is missing; one that could not be looked for stays put.
  if (const FileSeen seen = LookForFile(ctx, source); seen != FileSeen::kThere) {
    return seen == FileSeen::kGone ? kFileMissing : Code(kMoveFailure, host.LastError());
  }
  // The rename replaces an existing destination in one step.
  if (host.Rename(source, destination) == 0) return kFileDone;
  int error = host.LastError();
  // One drive letter may still span devices (a mount point inside it).
  if (error == dos_error::kNotSameDevice) {
    return CopyAndErase(ctx, copyName, source, destination);
  }
  return dos_error::IsMissingFile(error) ? kFileMissing : Code(kMoveFailure, error);
}

}  // namespace

int16_t FCOPY(RunContext& ctx, const std::string& source, const std::string& directory) {
  return CopyLogged(ctx, "FCOPY", source, IntoDirectory(source, directory));
}

int16_t FILECOPY(RunContext& ctx, const std::string& source, const std::string& destination) {
  return CopyLogged(ctx, "FILECOPY", source, destination);
}

int16_t FMOVE(RunContext& ctx, const std::string& source, const std::string& directory) {
  int16_t result = MoveFile(ctx, source, IntoDirectory(source, directory),
                            SameDrive(source, directory), "FCOPY");
  LogResult(ctx, "FMOVE", result);
  return result;
}

int16_t FILEMOVE(RunContext& ctx, const std::string& source, const std::string& destination) {
  int16_t result = MoveFile(ctx, source, destination, SameDrive(source, destination), "FILECOPY");
  LogResult(ctx, "FILEMOVE", result);
  return result;
}

int16_t MoveOntoFreeName(RunContext& ctx, const char* name, const std::string& source,
                         const std::string& destination) {
  if (!SameDrive(source, destination) || ctx.host.RenameNew(source, destination) != 0) return 0;
  LogResult(ctx, name, kFileDone);
  return kFileDone;
}

int16_t MoveOfGoneSource(RunContext& ctx, const char* name, const std::string& source) {
  if (LookForFile(ctx, source) != FileSeen::kGone) return 0;
  LogResult(ctx, name, kFileMissing);
  return kFileMissing;
}

void ReportFileNotDeleted(RunContext& ctx, const std::string& path) {
  const std::string text =
      StringPrintf("Can't delete file %s! Error %d", path.c_str(), ctx.host.LastError());
  ctx.host.Console(text + "\n");
  LogLine(ctx, text + "\r\n");
}

std::optional<bool> OneFile(Host& host, const std::string& a, const std::string& b) {
  if (host.SameFile(a, b)) return true;
  if (host.LastError() != 0) return std::nullopt;
  return false;
}

bool FileExists(RunContext& ctx, const std::string& path) {
  return LookForFile(ctx, path) == FileSeen::kThere;
}

FileSeen LookForFile(RunContext& ctx, const std::string& path) {
  DirectorySearch search(ctx.host, path, kAttrNormal);
  const int status = search.Status();
  if (status == 0) return FileSeen::kThere;
  const bool gone = dos_error::IsMissingFile(status) || status == dos_error::kNoMoreFiles ||
                    status == dos_error::kPathNotFound;
  return gone ? FileSeen::kGone : FileSeen::kUnknown;
}

bool SameDrive(const std::string& a, const std::string& b) {
  auto hasDrive = [](const std::string& path) { return path.size() >= 2 && path[1] == ':'; };
  if (a.size() == 1) return b.size() <= 1 || !hasDrive(b);
  if (b.size() == 1) return !hasDrive(a);
  if (hasDrive(a) && hasDrive(b)) return a[0] == b[0];
  return hasDrive(a) == hasDrive(b);
}

bool SameStamp(Host& host, const std::string& a, const std::string& b) {
  struct Stamp {
    uint16_t date, time;
    uint32_t size;
    bool operator==(const Stamp&) const = default;
  };
  auto look = [&host](const std::string& path) -> std::optional<Stamp> {
    DirectorySearch search(host, path, kAttrNormal);
    FindEntry& entry = search.Entry();
    int status = search.Status();
    std::optional<Stamp> stamp;
    if (status == 0) stamp = Stamp{entry.date, entry.time, entry.size};
    return stamp;
  };
  std::optional<Stamp> first = look(a);
  if (!first) return false;
  std::optional<Stamp> second = look(b);
  return second && *first == *second;
}

std::optional<bool> SameBytes(Host& host, const std::string& a, const std::string& b) {
  OpenFile first(host, a, OpenMode::kReadShared);
  if (!first.IsOpen()) return std::nullopt;
  OpenFile second(host, b, OpenMode::kReadShared);
  if (!second.IsOpen()) {
    first.Close();
    return std::nullopt;
  }
  constexpr size_t kBlock = 32768;
  BlockReader one(host, first.handle(), kBlock);
  BlockReader two(host, second.handle(), kBlock);
  const int64_t firstSize = host.Seek(first.handle(), 0, SeekFrom::kEnd);
  const int64_t secondSize = host.Seek(second.handle(), 0, SeekFrom::kEnd);
  bool readable = firstSize >= 0 && secondSize >= 0 &&
                  host.Seek(first.handle(), 0, SeekFrom::kStart) == 0 &&
                  host.Seek(second.handle(), 0, SeekFrom::kStart) == 0;
  bool same = readable && firstSize == secondSize;
  while (same) {
    const std::string_view got = one.NextBlock();
    const std::string_view other = one.failed() ? std::string_view() : two.NextBlock();
    if (one.failed() || two.failed()) {
      readable = same = false;
    } else if (other.size() != got.size()) {
      same = false;
    } else if (got.empty()) {
      break;
    } else {
      same = got == other;
    }
  }
  first.Close();
  second.Close();
  if (!readable) return std::nullopt;
  return same;
}

}  // namespace zelt
