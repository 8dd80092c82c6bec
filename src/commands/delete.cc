#include "commands/delete.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "config/settings.h"
#include "fido/file_mask.h"
#include "fido/text.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/file_ops.h"
#include "store/node_paths.h"
#include "store/station_online.h"
#include "store/tobesent_list.h"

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

bool Free(RunContext& ctx, int handle, int64_t offset, const AttachRecord& record) {
  return AttachBase(ctx, handle).Free(offset, record);
}

// A live record to let go, and what became of it.
struct Going {
  int64_t offset = 0;
  AttachRecord record;
  LetGoResult result = LetGoResult::kFreed;
  std::string directory;  // of the file deleted for it
};

// Takes the entries out of the list in one rewrite, deletes each file that exists for its
// attach alone, and frees the records (freeRecords). In that order, each step on disk before
// the next relies on it: a stop or a power cut between two leaves an attach that is recorded
// but no longer listed, which counts as sent, never a listed file that is gone or a file that
// nothing names. A list that cannot be rewritten keeps every attach whole (kKept); a file that
// cannot be deleted keeps its record (kUnlisted), so that the next kill deletes it as sent.
void LetGo(RunContext& ctx, const BoxPaths& box, std::vector<Going>& going, bool freeRecords,
           int base) {
  if (going.empty()) return;
  std::set<std::string> entries;
  for (const Going& g : going) entries.insert(g.record.Entry());
  ToBeSentList list(ctx, box);
  std::optional<std::map<std::string, int32_t>> removed = list.Cut(entries).removed;
  std::set<std::string> touched;
  for (Going& g : going) {
    const std::string entry = g.record.Entry();
    if (!removed) {
      list.ReportKept(entry);
      g.result = LetGoResult::kKept;
      continue;
    }
    // The first record of an entry takes its lines; any later one finds them gone.
    auto lines = removed->find(entry);
    if (lines != removed->end() && lines->second > 0) {
      ctx.counters.attachesKilled += lines->second;
      lines->second = 0;
    } else {
      ++ctx.counters.attachesKilled;
    }
    if (entry.empty() || entry[0] != '^') continue;
    const std::string path = entry.substr(1);
    if (ctx.host.Delete(path) == 0) {
      g.result = LetGoResult::kFileDeleted;
      g.directory = ToUpper(DirectoryPart(path));
      touched.insert(g.directory);
    } else if (!dos_error::IsMissingFile(ctx.host.LastError())) {
      ReportFileNotDeleted(ctx, path);
      g.result = LetGoResult::kUnlisted;
    }
  }
  // A record freed on disk before its file's deletion would leave the file named by nothing.
  std::set<std::string> unflushed;
  for (const std::string& directory : touched) {
    if (SyncDirectory(ctx, directory) != 0) unflushed.insert(directory);
  }
  for (Going& g : going) {
    // Its deletion may not stand: the next kill, finding it unlisted, deletes it again.
    if (g.result == LetGoResult::kFileDeleted && unflushed.count(g.directory) > 0) {
      g.result = LetGoResult::kUnlisted;
    }
    if (freeRecords && (g.result == LetGoResult::kFreed || g.result == LetGoResult::kFileDeleted)) {
      Free(ctx, base, g.offset, g.record);
    }
  }
}

// One base file with its list; false when the whole operation is to stop.
bool DeleteSection(DeleteRun& run, bool hold, const std::string& basePath, const BoxPaths& box) {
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
  std::vector<Going> going;
  switch (run.mode) {
    case DeleteMode::kByMask: {
      host.Console("Killing attach " + run.mask + " for " + run.addressText + "\n");
      LogLine(ctx, "Killing attach " + run.mask + " for " + run.addressText + "\r\n");
      WriteToHandle(ctx, "Killing attach " + run.mask + " \r", run.answer);
      while (reader.Next(record, offset)) {
        if (record.Live() && MatchFileMask(record.Entry(), run.mask) == 1) {
          going.push_back({offset, record, LetGoResult::kFreed, {}});
        }
      }
      LetGo(ctx, box, going, true, base);
      for (const Going& g : going) {
        const std::string entry = g.record.Entry();
        // The requester learns that the attach is still on its way, not only the log.
        if (g.result == LetGoResult::kKept) {
          WriteToHandle(ctx, "Attach " + entry + " kept: it could not be removed now, try later\r",
                        run.answer);
        }
        if (g.result == LetGoResult::kKept || g.result == LetGoResult::kUnlisted) continue;
        if (g.result == LetGoResult::kFileDeleted) ++ctx.counters.filesKilled;
        LogLine(ctx, "Attach " + entry + " killed\r\n");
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
        const std::string number = std::to_string(run.number);
        host.Console("Killing attach number " + number + " for " + run.addressText + "\n");
        LogLine(ctx, "Killing attach number " + number + " for " + run.addressText + "\r\n");
        going.push_back({offset, record, LetGoResult::kFreed, {}});
        LetGo(ctx, box, going, true, base);
        if (going.front().result == LetGoResult::kFileDeleted) ++ctx.counters.filesKilled;
      }
      return true;
    }
    case DeleteMode::kAll: {
      host.Console("Killing all attaches for " + run.addressText + "\n");
      LogLine(ctx, "Killing all attaches for " + run.addressText + "\r\n");
      while (reader.Next(record, offset)) {
        if (record.Live()) going.push_back({offset, record, LetGoResult::kFreed, {}});
      }
      // The base goes as a whole once every attach is let go; records are freed one by one
      // only when an attach has to stay.
      LetGo(ctx, box, going, false, base);
      bool keptAny = false;
      for (const Going& g : going) {
        if (g.result == LetGoResult::kKept || g.result == LetGoResult::kUnlisted) keptAny = true;
        if (g.result == LetGoResult::kFileDeleted) ++ctx.counters.filesKilled;
      }
      // Only a base read to its end may go: records behind a failed read were never seen.
      if (keptAny || reader.Failed()) {
        for (const Going& g : going) {
          if (g.result == LetGoResult::kFreed || g.result == LetGoResult::kFileDeleted) {
            Free(ctx, base, g.offset, g.record);
          }
        }
        return true;
      }
      owned.Close();
      if (host.Delete(basePath) == 0) {
        // Its deletion on disk before the run reports it done.
        SyncDirectory(ctx, DirectoryPart(basePath));
      } else if (!dos_error::IsMissingFile(host.LastError())) {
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

void DeleteBoth(DeleteRun& run, const FidoAddress& address) {
  RunContext& ctx = run.ctx;
  // The entries stand in the list of the box the scan put them in: a node's own box, for
  // both bases, when its NODE line names one.
  if (!DeleteSection(run, false, BaseFilePath(ctx, address, false),
                     NodeBoxPaths(ctx, address, false))) {
    return;
  }
  if (!DeleteSection(run, true, BaseFilePath(ctx, address, true),
                     NodeBoxPaths(ctx, address, true))) {
    return;
  }
  // A number the node's attaches never reach would otherwise end in silence.
  if (run.mode == DeleteMode::kByNumber && run.number > 0 && run.count != run.number) {
    const std::string text = "No attach " + std::to_string(run.number) + " for " + run.addressText;
    ctx.host.Console(text + "\n");
    LogLine(ctx, text + "\r\n");
  }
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

  // binkd's flow file is changed only under the station's busy mark.
  const bool marked = ctx.settings.MAILER == kMailerBinkd;
  if (marked) {
    const StationLock lock = LockStation(ctx, address);
    if (lock == StationLock::kOnline) ReportStationOnline(ctx, address);
    if (lock != StationLock::kLocked) {
      // The requester learns that nothing was killed, not a bare "Done".
      if (mask) {
        WriteToHandle(ctx, "Station busy: nothing killed now, try later\r", numberOrHandle);
      }
      return;
    }
  }
  DeleteBoth(run, address);
  if (marked) UnlockStation(ctx, address);
}

}  // namespace zelt
