/*
 * Searches, reads and rewrites the mailer's list of files to send. Lookups stream the open list in
 * blocks through a splitter and test each line. A removal hands CutList a callback that returns
 * the line to keep or nothing to drop it, then turns the outcome into a result that tells "not
 * listed" from "could not be rewritten". The writer builds a new list in TMP and must be used in
 * the order Open, Add, Commit; its failed_ flag is sticky, so a caller may check once at the end.
 */
#include "store/tobesent.h"

#include <vector>

#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/file_ops.h"
#include "store/packet_file.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

constexpr int32_t kReadBlock = 16384;
constexpr size_t kWriteBlock = 16384;

// The DOS error inside a file operation's result code.
int ErrorOfResult(int16_t result) {
  // This code carries no DOS error of its own, so one is supplied; for the other failures the
  // remainder drops the part that tells which step failed.
  if (result == kFileMissing) return dos_error::kFileNotFound;
  return (-result) % kCopyFailure;
}

// What says that a list, or the directory it would lie in, is not there.
bool Gone(int error) {
  return dos_error::IsMissingFile(error) || error == dos_error::kNoMoreFiles ||
         error == dos_error::kPathNotFound;
}

// An empty entry stands for an empty line and matches nothing.
bool Holds(const ToBeSentLine& line, const std::string& entry) {
  return !entry.empty() && line.entry == entry;
}

}  // namespace

bool ReadToBeSentLines(RunContext& ctx, int handle,
                       const std::function<bool(const ToBeSentLine&)>& visit) {
  BlockReader in(ctx.host, handle, kReadBlock);
  ListLineSplitter splitter(visit);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    // True here means the visitor stopped, not that the whole list was read.
    if (!splitter.Feed(block.data(), block.size())) return true;
  }
  // An empty block means either the end or a failed read, so the two are told apart here. Lines
  // visited before a failure stay visited: callers must not take what they gathered as complete.
  if (in.failed()) return false;
  splitter.Finish();
  return true;
}

ToBeSentWriter::ToBeSentWriter(RunContext& ctx)
    : ctx_(ctx), path_(ListScratchPath(ctx.settings.TMP)) {}

ToBeSentWriter::~ToBeSentWriter() {
  if (!finished_) Abandon();
}

bool ToBeSentWriter::Open() {
  Host& host = ctx_.host;
  // The exclusive create below would refuse a name that exists, so a leftover scratch goes first;
  // its absence is the normal case.
  if (host.Delete(path_) != 0 && !dos_error::IsMissingFile(host.LastError())) {
    error_ = host.LastError();
    failed_ = true;
    return false;
  }
  handle_ = host.Open(path_, OpenMode::kCreateExclusive);
  if (handle_ < 0) {
    error_ = host.LastError();
    failed_ = true;
    return false;
  }
  return true;
}

// True may mean no more than buffered: a write error can surface in a later Add or in Commit. With
// 16380 bytes pending, a 10-character line and its CR LF make 16392, which passes the block size
// and is written in one piece.
bool ToBeSentWriter::Add(const std::string& line) {
  if (failed_ || handle_ < 0) return false;
  pending_ += line;
  pending_ += "\r\n";
  ++lines_;
  return pending_.size() < kWriteBlock || Flush();
}

bool ToBeSentWriter::Flush() {
  if (pending_.empty()) return true;
  int32_t size = static_cast<int32_t>(pending_.size());
  int32_t put = ctx_.host.Write(handle_, pending_.data(), size);
  // Dropped even when the write fell short: failed_ then bars further Adds and Commit, so nothing
  // is written after a gap.
  pending_.clear();
  if (put != size) {
    error_ = put < 0 ? ctx_.host.LastError() : dos_error::kDiskFull;
    failed_ = true;
    return false;
  }
  return true;
}

bool ToBeSentWriter::Commit(const std::string& listPath) {
  if (failed_ || handle_ < 0) return false;
  Host& host = ctx_.host;
  bool flushed = Flush();
  // On disk before it is renamed over the list: a power cut must not leave an empty list.
  if (flushed) {
    if (const int error = SyncFile(ctx_, handle_); error != 0) {
      error_ = error;
      failed_ = true;
      flushed = false;
    }
  }
  // Closed on the failure path too, and before the move. The first error is kept, since the close
  // result is looked at only when the flush went well.
  int closed = host.Close(handle_);
  handle_ = -1;
  if (!flushed) return false;
  if (closed != 0) {
    error_ = host.LastError();
    failed_ = true;
    return false;
  }
  // The move renames over the old list (or copies beside it and renames): never a moment
  // without a list.
  int16_t result = FMOVE(ctx_, path_, DirectoryPart(listPath));
  // An erase failure comes after the new list stood in place.
  bool inPlace = result == kFileDone || (result <= -kEraseFailure && result > -kMoveFailure);
  if (!inPlace) {
    error_ = ErrorOfResult(result);
    failed_ = true;
    return false;
  }
  // Until this point a failure leaves finished_ false, so the destructor still deletes the scratch
  // file.
  finished_ = true;
  return true;
}

// Does nothing after a successful Commit or an earlier Abandon, so it may be called twice.
void ToBeSentWriter::Abandon() {
  if (finished_) return;
  finished_ = true;
  if (handle_ >= 0) ctx_.host.Close(handle_);
  handle_ = -1;
  pending_.clear();
  ctx_.host.Delete(path_);
}

int16_t IsInToBeSent(RunContext& ctx, const std::string& listPath, const std::string& entry) {
  LogDebug(ctx, "Check file " + entry + " is in tobesent\r\n");
  OpenFile list(ctx.host, listPath, OpenMode::kReadShared);
  if (!list.IsOpen()) return 0;
  bool found = false;
  ReadToBeSentLines(ctx, list.handle(), [&](const ToBeSentLine& line) {
    // The match is exact, so entry must be spelled as the splitter gives its entries.
    found = Holds(line, entry);
    return !found;
  });
  list.Close();
  return found ? 1 : 0;
}

int16_t RemoveFromToBeSent(RunContext& ctx, const std::string& listPath, const std::string& entry) {
  // 0 covers both an entry not listed and a failed rewrite; call TakeOutOfToBeSent where that
  // difference matters.
  return TakeOutOfToBeSent(ctx, listPath, entry) == ListRemoval::kRemoved ? 1 : 0;
}

ListRemoval TakeOutOfToBeSent(RunContext& ctx, const std::string& listPath,
                              const std::string& entry) {
  LogDebug(ctx, "Killing files from tobesent\r\n ");
  int32_t removed = 0;
  ListCut cut;
  cut.keep = [&](const ToBeSentLine& line) -> std::optional<std::string> {
    if (Holds(line, entry)) {
      ++removed;
      return std::nullopt;
    }
    return line.entry;
  };
  int error = 0;
  switch (CutList(ctx, listPath, cut, &error)) {
    case ListCutResult::kNoList:
      return dos_error::IsMissingFile(error) || error == dos_error::kPathNotFound
                 ? ListRemoval::kNotListed
                 : ListRemoval::kFailed;
    case ListCutResult::kFailed:
      return ListRemoval::kFailed;
    case ListCutResult::kDone:
      break;
  }
  // Counted only once the cut is done, so a failed one adds nothing. Taking A out of a list A, B,
  // A adds 2.
  ctx.counters.attachesKilled += removed;
  return removed > 0 ? ListRemoval::kRemoved : ListRemoval::kNotListed;
}

namespace {

// The list's directory, as the log names a box: no trailing backslash.
std::string DirectoryKeyOf(const std::string& listPath) {
  std::string directory = DirectoryPart(listPath);
  if (directory.size() > 3 && directory.back() == '\\') directory.pop_back();
  return directory;
}

}  // namespace

std::optional<std::map<std::string, int32_t>> CutEntries(RunContext& ctx,
                                                         const std::string& listPath,
                                                         const std::set<std::string>& entries,
                                                         bool* inPlace) {
  LogDebug(ctx, "Killing files from tobesent\r\n ");
  // Cleared first so that each early return reports false, also the one for a missing list, which
  // still returns an empty map.
  if (inPlace != nullptr) *inPlace = false;
  std::map<std::string, int32_t> removed;
  ListCut cut;
  cut.keep = [&](const ToBeSentLine& line) -> std::optional<std::string> {
    if (!line.entry.empty() && entries.count(line.entry) > 0) {
      // For a list A, B, A and the entries A and C the map ends as A: 2; C gets no key.
      ++removed[line.entry];
      return std::nullopt;
    }
    return line.entry;
  };
  cut.leaveWhenWhole = true;
  cut.gone = Gone;
  int error = 0;
  switch (CutList(ctx, listPath, cut, &error)) {
    case ListCutResult::kNoList:
      if (Gone(error)) return removed;
      LogLine(ctx, StringPrintf("Can't read box %s, error %d: its attaches kept\r\n",
                                DirectoryKeyOf(listPath).c_str(), error));
      return std::nullopt;
    case ListCutResult::kFailed:
      return std::nullopt;
    case ListCutResult::kDone:
      break;
  }
  // Set before the flush: no map together with true means the new list stands but may not survive
  // a power cut.
  if (inPlace != nullptr) *inPlace = true;
  // Its name on disk, in the box and in TMP it came from: a power cut must not bring back the
  // old list naming what goes next, and a rename stands only once both directories are flushed.
  if (!removed.empty()) {
    for (const std::string& directory : {DirectoryPart(listPath), ctx.settings.TMP}) {
      if (const int flushError = SyncDirectory(ctx, directory); flushError != 0) {
        LogLine(ctx, StringPrintf("Can't flush %s, error %d\r\n", listPath.c_str(), flushError));
        return std::nullopt;
      }
    }
  }
  return removed;
}

void ReportAttachKept(RunContext& ctx, const std::string& listPath, const std::string& entry) {
  const std::string text = "Can't remove " + entry + " from " + listPath + ", attach kept";
  ctx.host.Console(text + "\n");
  LogLine(ctx, text + "\r\n");
}

void DropListScratch(RunContext& ctx) {
  ctx.host.Delete(ListScratchPath(ctx.settings.TMP));
}

int ReadListedEntries(RunContext& ctx, const std::string& listPath,
                      std::set<std::string>& entries) {
  Host& host = ctx.host;
  entries.clear();
  OpenFile list(host, listPath, OpenMode::kReadShared);
  // Only a missing file counts as an empty list; a missing directory is returned as an error.
  if (!list.IsOpen()) return dos_error::IsMissingFile(host.LastError()) ? 0 : HostErrorNumber(host);
  const bool read = ReadToBeSentLines(ctx, list.handle(), [&](const ToBeSentLine& line) {
    if (!line.entry.empty()) entries.insert(line.entry);
    return true;
  });
  // Taken before Close, which could change the host's last error. On an error the set may hold
  // part of the list.
  const int error = read ? 0 : HostErrorNumber(host);
  list.Close();
  return error;
}

}  // namespace zelt
