#include "commands/delete.h"

#include <functional>
#include <utility>
#include <vector>

#include "fido/file_mask.h"
#include "fido/text.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/file_ops.h"
#include "store/node_paths.h"
#include "store/tobesent.h"

namespace zelt {

namespace {

enum class DeleteMode { kByNumber, kAll, kByMask };

struct DeleteRun {
  RunContext& ctx;
  DeleteMode mode;
  int number = 0;  // by number: the attach wanted
  std::string mask;
  int answer = 0;  // by mask: the robot's answer file
  std::string addressText;
  int count = 0;  // by number: live records seen so far, over both sections
};

enum class LetGoResult { kFreed, kFileDeleted, kUnlisted, kKept };

// Takes the entry out of the list, deletes the file when it exists for this attach alone and
// frees its record. In that order: a stop between two steps leaves an attach that is
// recorded but no longer listed, which counts as sent, never a listed file that is gone.
// A line that cannot be taken out keeps the attach whole; a file that cannot be deleted
// keeps its record (kUnlisted), so that the next kill deletes it as sent.
LetGoResult LetGo(RunContext& ctx, const std::string& listPath, const std::string& entry,
                  const std::function<bool()>& freeRecord) {
  switch (TakeOutOfToBeSent(ctx, listPath, entry)) {
    case ListRemoval::kFailed:
      ReportAttachKept(ctx, listPath, entry);
      return LetGoResult::kKept;
    case ListRemoval::kNotListed:
      ++ctx.counters.attachesKilled;
      break;
    case ListRemoval::kRemoved:
      break;
  }
  bool deleted = false;
  if (!entry.empty() && entry[0] == '^') {
    const std::string path = entry.substr(1);
    deleted = ctx.host.Delete(path) == 0;
    if (!deleted && !dos_error::IsMissingFile(ctx.host.LastError())) {
      ReportFileNotDeleted(ctx, path);
      return LetGoResult::kUnlisted;
    }
  }
  if (freeRecord && !freeRecord()) return LetGoResult::kFreed;
  return deleted ? LetGoResult::kFileDeleted : LetGoResult::kFreed;
}

bool Free(RunContext& ctx, int handle, int64_t offset, AttachRecord record) {
  record.attachDate = 0;
  return WriteAttachRecordAt(ctx, handle, offset, record);
}

// One base file with its list; false when the whole operation is to stop.
bool DeleteSection(DeleteRun& run, bool hold, const std::string& basePath,
                   const std::string& listPath) {
  RunContext& ctx = run.ctx;
  Host& host = ctx.host;
  // The requester learns why nothing was deleted.
  const SectionBase opened =
      OpenSectionBase(ctx, basePath, hold, run.mode == DeleteMode::kByMask ? run.answer : 0);
  if (opened.handle < 0) return opened.missing;
  OpenFile owned(host, opened.handle);
  const int base = owned.handle();

  AttachRecordReader reader(ctx, base);
  AttachRecord record;
  int64_t offset = 0;
  switch (run.mode) {
    case DeleteMode::kByMask: {
      host.Console("Killing attach " + run.mask + " for " + run.addressText + "\n");
      WriteToHandle(ctx, "Killing attach " + run.mask + " \r", run.answer);
      while (reader.Next(record, offset)) {
        if (!record.Live()) continue;
        const std::string entry = record.Entry();
        if (MatchFileMask(entry, run.mask) != 1) continue;
        auto free = [&] { return Free(ctx, base, offset, record); };
        const LetGoResult result = LetGo(ctx, listPath, entry, free);
        // The requester learns that the attach is still on its way, not only the log.
        if (result == LetGoResult::kKept) {
          WriteToHandle(ctx, "Attach " + entry + " kept: it could not be removed now, try later\r",
                        run.answer);
        }
        if (result == LetGoResult::kKept || result == LetGoResult::kUnlisted) continue;
        WriteToHandle(ctx, entry + "\r", run.answer);
      }
      return true;
    }
    case DeleteMode::kByNumber: {
      bool found = false;
      while (run.count != run.number && reader.Next(record, offset)) {
        if (record.Live() && ++run.count == run.number) found = true;
      }
      if (found) {
        const std::string entry = record.Entry();
        const std::string number = std::to_string(run.number);
        host.Console("Killing attach number " + number + " for " + run.addressText + "\n");
        LogLine(ctx, "Killing attach number " + number + " for " + run.addressText + "\r\n");
        auto free = [&] { return Free(ctx, base, offset, record); };
        LetGo(ctx, listPath, entry, free);
      }
      return true;
    }
    case DeleteMode::kAll: {
      host.Console("Killing all attaches for " + run.addressText + "\n");
      LogLine(ctx, "Killing all attaches for " + run.addressText + "\r\n");
      // The base goes as a whole once every attach is let go; records are freed one by one
      // only when an attach has to stay.
      std::vector<std::pair<int64_t, AttachRecord>> released;
      bool keptAny = false;
      while (reader.Next(record, offset)) {
        if (!record.Live()) continue;
        const LetGoResult result = LetGo(ctx, listPath, record.Entry(), nullptr);
        if (result == LetGoResult::kKept || result == LetGoResult::kUnlisted) {
          keptAny = true;
          continue;
        }
        released.emplace_back(offset, record);
        if (result == LetGoResult::kFileDeleted) ++ctx.counters.filesKilled;
      }
      // Only a base read to its end may go: records behind a failed read were never seen.
      if (keptAny || reader.Failed()) {
        for (const auto& [at, freed] : released) Free(ctx, base, at, freed);
        return true;
      }
      owned.Close();
      if (host.Delete(basePath) != 0 && !dos_error::IsMissingFile(host.LastError())) {
        // A base file that stays must not keep records of attaches already let go.
        OpenFile again(host, basePath, OpenMode::kReadWrite);
        if (again.IsOpen()) {
          AttachRecordReader rereader(ctx, again.handle());
          while (rereader.Next(record, offset)) {
            if (record.Live()) Free(ctx, again.handle(), offset, record);
          }
        }
      }
      return true;
    }
  }
  return true;
}

}  // namespace

void DeleteAttaches(RunContext& ctx, const FidoAddress& address, int numberOrHandle,
                    const std::optional<std::string>& mask) {
  DeleteRun run{ctx, DeleteMode::kByNumber, 0, {}, 0, {}, 0};
  if (mask) {
    run.mode = DeleteMode::kByMask;
    run.mask = ToUpper(*mask);
    run.answer = numberOrHandle;
  } else if (numberOrHandle == 0) {
    run.mode = DeleteMode::kAll;
  } else {
    run.number = numberOrHandle;
  }
  run.addressText = FormatAddress(address, true);
  ctx.host.Console("Search attach base for " + run.addressText + "\n");
  LogLine(ctx, "Search attach base for " + run.addressText + "\r\n");

  // The entries stand in the list of the box the scan put them in: a node's own box, for
  // both bases, when its NODE line names one.
  if (!DeleteSection(run, false, BaseFilePath(ctx, address, false),
                     NodeBoxPaths(ctx, address, false).list)) {
    return;
  }
  if (!DeleteSection(run, true, BaseFilePath(ctx, address, true),
                     NodeBoxPaths(ctx, address, true).list)) {
    return;
  }
  // A number the node's attaches never reach would otherwise end in silence.
  if (run.mode == DeleteMode::kByNumber && run.number > 0 && run.count != run.number) {
    ctx.host.Console("No attach " + std::to_string(run.number) + " for " + run.addressText + "\n");
  }
}

}  // namespace zelt
