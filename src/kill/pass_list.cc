#include "kill/pass_list.h"

#include <array>
#include <vector>

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/message_file.h"

namespace zelt {

namespace {

constexpr int32_t kAttachedAt = kPassNameWidth;

std::string ListPath(const RunContext& ctx) {
  return PassListPath(ctx.settings.TMP);
}

bool SearchEnded(int status) {
  return status == dos_error::kFileNotFound || status == dos_error::kNoMoreFiles;
}

// The names of a file attach's subject, each reduced to what the list holds.
std::vector<std::string> SubjectNames(const std::string& subject) {
  std::vector<std::string> names;
  const std::string upper = ToUpper(subject);
  size_t at = 0;
  while (at < upper.size()) {
    size_t end = upper.find(' ', at);
    if (end == std::string::npos) end = upper.size();
    if (end > at) names.push_back(PassFileName(upper.substr(at, end - at)));
    at = end + 1;
  }
  return names;
}

// A file the mailer or another program may still attach from NEW is named by a waiting
// message; no base record knows it yet.
void MarkWaitingAttachFiles(RunContext& ctx, PassList& list) {
  Host& host = ctx.host;
  const std::string netmail = WithBackslash(ctx.settings.NETMAIL);
  DirectorySearch search(host, MessageMask(netmail), kAttrNormal);
  FindEntry& found = search.Entry();
  int status = search.Status();
  while (status == 0 && list.keepReason.empty()) {
    if ((found.attribute & kAttrDirectory) == 0) {
      const std::string path = netmail + found.name;
      MsgHeader header;
      MsgFlags flags;
      const int error = ReadMessage(ctx, path, header, flags, ZoneOverride(ctx.settings));
      if (error == 0) {
        if ((header.attribute & kAttrFileAttached) != 0 &&
            IsOwnAddress(ctx.settings, header.Orig())) {
          for (const std::string& name : SubjectNames(header.subject)) {
            MarkPassFile(ctx, list, name);
          }
        }
      } else if (!dos_error::IsMissingFile(error) && error != kErrorShortMessage) {
        // Gone or shorter than a header: no message to attach anything.
        list.KeepAll("can't read message " + path);
      }
    }
    status = search.Next();
  }
  // A message the search did not reach may attach any file in NEW.
  if (status != 0 && !SearchEnded(status)) {
    list.KeepAll("can't search " + netmail + ", error " + std::to_string(status));
  }
}

// Deletes the unmarked files; gives the names of those it deleted.
std::vector<std::string> DeleteUnmarkedFiles(RunContext& ctx, PassList& list) {
  Host& host = ctx.host;
  const std::string newDir = WithBackslash(ctx.settings.NEW);
  std::vector<std::string> deleted;
  if (host.Seek(list.handle, 0, SeekFrom::kStart) != 0) return deleted;
  BlockReader in(host, list.handle, kPassBlockSize);
  for (;;) {
    const std::string_view read = in.NextFullBlock();
    if (read.empty()) return deleted;
    const auto* block = reinterpret_cast<const uint8_t*>(read.data());
    const auto got = static_cast<int32_t>(read.size());
    for (int32_t at = 0; at + kPassRecordSize <= got; at += kPassRecordSize) {
      if (block[at + kAttachedAt] != 0) continue;
      const std::string name = FieldText(block + at, kPassNameWidth);
      // Only a bare name from the search may be joined to NEW.
      if (name.empty() || name.find_first_of("\\/:*?") != std::string::npos || name == "." ||
          name == "..") {
        continue;
      }
      if (host.Delete(newDir + name) == 0) deleted.push_back(name);
    }
    if (got < kPassBlockSize) return deleted;
  }
}

// Told only once NEW's names are on disk: a deletion a power cut brings back is not done.
void ReportDeletedFiles(RunContext& ctx, const std::vector<std::string>& deleted) {
  if (deleted.empty()) return;
  SyncDirectory(ctx, ctx.settings.NEW);
  for (const std::string& name : deleted) {
    ++ctx.counters.filesKilled;
    LogLine(ctx, "Delete not attached file " + name + "\r\n");
    ctx.host.Console("Delete not attached file " + name + "\n");
  }
}

}  // namespace

std::string PassFileName(const std::string& entry) {
  const size_t slash = entry.rfind('\\');
  if (slash != std::string::npos) return entry.substr(slash + 1);
  if (!entry.empty() && entry[0] == '^') return entry.substr(1);
  return entry;
}

PassList CreatePassList(RunContext& ctx) {
  Host& host = ctx.host;
  PassList list;
  const std::string path = ListPath(ctx);
  host.Delete(path);
  LogDebug(ctx, "Create passthroug filelist\r\n");
  list.handle = host.Open(path, OpenMode::kCreateExclusive);
  if (list.handle < 0) return list;

  std::string pending;
  std::vector<std::string> pendingNames;
  int64_t written = 0;
  bool writing = true;
  // A short write stops the list there: a record cut or shifted could name another file.
  // The records it did put down cannot be marked, and the names behind are not listed, so
  // nothing of NEW may go in this run; the names written before still take their marks.
  auto flush = [&]() {
    if (!writing || pending.empty()) return;
    const int32_t size = static_cast<int32_t>(pending.size());
    if (host.Write(list.handle, pending.data(), size) != size) {
      writing = false;
      list.KeepAll("can't write " + path);
    } else {
      for (const std::string& name : pendingNames) {
        list.places.try_emplace(name, PassList::Place{written, false});
        written += kPassRecordSize;
      }
    }
    pending.clear();
    pendingNames.clear();
  };
  DirectorySearch search(host, WithBackslash(ctx.settings.NEW) + "*.*", kAttrNormal);
  FindEntry& found = search.Entry();
  int status = search.Status();
  while (status == 0 && writing) {
    if ((found.attribute & kAttrDirectory) == 0 && !found.name.empty()) {
      std::array<char, kPassRecordSize> record{};
      const size_t length = std::min(found.name.size(), static_cast<size_t>(kPassNameWidth - 1));
      for (size_t i = 0; i < length; ++i) record[i] = found.name[i];
      pending.append(record.data(), record.size());
      pendingNames.push_back(
          FieldText(reinterpret_cast<const uint8_t*>(record.data()), kPassNameWidth));
      if (pending.size() >= static_cast<size_t>(kPassBlockSize)) flush();
    }
    status = search.Next();
  }
  flush();
  return list;
}

void MarkPassFile(RunContext& ctx, PassList& list, const std::string& name) {
  LogDebug(ctx, "Check file in passthrough " + name + "\r\n");
  if (list.handle < 0) return;
  // The search gives upper-case names; an entry spelt otherwise still names the same file.
  const std::string wanted = ToUpper(name);
  if (wanted.empty() || wanted.size() >= static_cast<size_t>(kPassNameWidth)) return;
  auto place = list.places.find(wanted);
  if (place == list.places.end() || place->second.marked) return;
  place->second.marked = true;
  Host& host = ctx.host;
  const uint8_t mark = 1;
  const int64_t markAt = place->second.offset + kAttachedAt;
  if (host.Seek(list.handle, markAt, SeekFrom::kStart) != markAt ||
      host.Write(list.handle, &mark, 1) != 1) {
    list.KeepAll("can't mark " + wanted + " in " + ListPath(ctx));
  }
}

void KillUnattachedPassFiles(RunContext& ctx, PassList& list) {
  LogDebug(ctx, "Killing nonattached passthrough file\r\n ");
  Host& host = ctx.host;
  if (list.handle >= 0) {
    if (list.keepReason.empty()) MarkWaitingAttachFiles(ctx, list);
    if (!list.keepReason.empty()) {
      LogLine(ctx, "Not attached files kept: " + list.keepReason + "\r\n");
    } else {
      ReportDeletedFiles(ctx, DeleteUnmarkedFiles(ctx, list));
    }
    host.Close(list.handle);
    list.handle = -1;
  }
  host.Delete(ListPath(ctx));
}

}  // namespace zelt
