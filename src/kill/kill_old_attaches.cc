#include "kill/kill_old_attaches.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "kill/box_lists.h"
#include "kill/keep_time.h"
#include "kill/kill_old_messages.h"
#include "kill/pass_list.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/host_paths.h"
#include "platform/open_file.h"
#include "run/console.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/node_lookup.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/file_ops.h"
#include "store/kill_report.h"
#include "store/node_paths.h"
#include "store/packet_file.h"
#include "store/run_files.h"
#include "store/station_online.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

constexpr char kTurningMarks[] = "|/-\\|/-\\";
constexpr int kProgressWidth = 51;

bool NotFound(int status) {
  return status == dos_error::kFileNotFound || status == dos_error::kNoMoreFiles ||
         status == dos_error::kPathNotFound || status == dos_error::kOpenFailed;
}

// One base file and what goes with it.
struct BaseFile {
  std::string name;  // as the search gave it
  std::string path;
  FidoAddress address;
  BoxPaths box;
  KeepTimes keep;
  int32_t messageMode = 0;
  int handle = -1;
  // The list's entries, read when a record first needs them; empty when the list is gone.
  std::optional<std::set<std::string>> listed;
  // Listed entries of the attaches decided to die, taken out of the list in one rewrite.
  std::set<std::string> toRemove;
  // The box packet's line when the packet is to go: it leaves the list in that same rewrite.
  std::string packetLine;
  // A listed attach dated after today stayed: the clock may have been set back.
  bool keptAfterToday = false;
  // What the run knows of the notice packets it wrote, shared by every base.
  RunFiles* files = nullptr;
};

// An attach decided to die; it is killed once the list has been rewritten.
struct Doomed {
  AttachRecord record;
  int64_t offset = 0;
};

// A base of a hub holds tens of thousands of records: a deque grows without copying them all.
using DoomedList = std::deque<Doomed>;

// A box that could not be looked at keeps everything for this run, NEW files included.
void KeepUnreadBox(RunContext& ctx, PassList& passList, const BaseFile& base,
                   const std::string& reason, int error) {
  LogLine(ctx, StringPrintf("Can't read box %s, error %d: its attaches kept\r\n",
                            base.box.box.c_str(), error));
  passList.KeepAll(reason + " " + base.box.list);
}

// Drops every line whose entry is one of entries, counting each in attachesKilled, and every
// packetLine line, with one copy of the list through TMP. Gives the entries found with their
// line counts, or none when the new list could not be put in place (the old one then stands).
std::optional<std::map<std::string, int32_t>> RemoveListedEntries(
    RunContext& ctx, const BoxPaths& box, const std::set<std::string>& entries,
    const std::string& packetLine) {
  std::set<std::string> going = entries;
  if (!packetLine.empty()) going.insert(packetLine);
  std::optional<std::map<std::string, int32_t>> removed = ToBeSentList(ctx, box).Cut(going).removed;
  if (!removed) return removed;
  for (const auto& [entry, lines] : *removed) {
    if (entry != packetLine) ctx.counters.attachesKilled += lines;
  }
  return removed;
}

// The records of a base that one notice tells of.
struct Notice {
  std::string entry;
  std::vector<ToldRecord> records;
};

// 0 when the notice stands (or none is wanted), else the host's error; wrote is set when a
// notice stands in the packet, written now or by a run stopped before it killed the records.
// told holds the records the packet's notices name, read at the first notice due.
int SendNotice(RunContext& ctx, const BaseFile& base, const Notice& notice,
               std::optional<std::set<std::string>>& told, bool& wrote) {
  if (base.messageMode != kMessageOne && base.messageMode != kMessageAlways) return 0;
  const std::string kludge = ToldKludge(base.name, notice.records);
  if (base.messageMode == kMessageOne) {
    wrote = true;
    if (FileExists(ctx, KillReportOf(base.box))) return 0;
    return WriteKillReport(ctx, base.box.packets, base.address, kKillReportSubject, kKillNoticeText,
                           kludge, base.files);
  }
  if (!told) {
    std::set<std::string> keys;
    if (const int error = ReadToldRecords(ctx, base.box.packets, base.name, keys); error != 0) {
      return error;
    }
    told = std::move(keys);
  }
  wrote = true;
  for (const ToldRecord& record : notice.records) {
    if (told->count(ToldKey(record)) > 0) return 0;
  }
  return WriteKillReport(ctx, base.box.packets, base.address, kKillReportSubject,
                         KillNoticeText(notice.entry), kludge, base.files);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The file of an attach that exists for it alone: a "^" entry, or a file lying in the box.
// False when such a file is still there: its record must then stay for a later run. The
// directory of a file deleted now is added to touched: its names go to disk before the record
// is freed, or a cut could bring the file back with nothing naming it.
bool DeleteOwnFile(RunContext& ctx, const BaseFile& base, const std::string& entry,
                   std::set<std::string>& touched) {
  std::string path;
  if (!entry.empty() && entry[0] == '^') {
    path = entry.substr(1);
  } else {
    const size_t slash = entry.rfind('\\');
    if (slash == std::string::npos || !EndsWith(entry.substr(0, slash), base.name)) return true;
    path = entry;
  }
  // A name without a directory would be taken from wherever the program was started.
  if (path.find('\\') == std::string::npos || path.find_first_of("*?") != std::string::npos) {
    return true;
  }
  // Another attach may name a NEW file too: the passthrough step deletes it once none does.
  if (ToUpper(DirectoryPart(path)) == ToUpper(WithBackslash(ctx.settings.NEW))) return true;
  Host& host = ctx.host;
  // Killed means gone: a file that is still there after a failed deletion is not counted.
  if (host.Delete(path) == 0) {
    ++ctx.counters.filesKilled;
    touched.insert(DirectoryPart(path));
    return true;
  }
  if (NotFound(host.LastError()) || !FileExists(ctx, path)) {
    ++ctx.counters.filesKilled;
    return true;
  }
  LogLine(ctx, StringPrintf("Can't delete %s, error %d: its record kept\r\n", path.c_str(),
                            host.LastError()));
  return false;
}

// waiting: the list still held the entry, so the node loses an attach it had not received.
// True when the record may be freed once the directories in touched are on disk.
bool KillAttach(RunContext& ctx, BaseFile& base, const Doomed& doomed, bool waiting,
                std::set<std::string>& touched) {
  const std::string entry = doomed.record.Entry();
  if (waiting) {
    LogLine(ctx, "Old attach to " + FormatAddress(base.address, base.address.point != 0) +
                     " removed.\r\n");
    if (ctx.settings.FULLLOG) LogLine(ctx, "File " + entry + "\r\n");
  } else {
    ++ctx.counters.attachesKilled;
  }
  // The live record is what lets a later run finish the kill, so it goes last; a file that
  // could not be deleted keeps it, and the next run, finding it unlisted, tries again.
  const bool freed = DeleteOwnFile(ctx, base, entry, touched);
  if (freed && !waiting && ctx.settings.FULLLOG) {
    LogLine(ctx, "Sent attach " + entry + " removed\r\n");
  }
  return freed;
}

// False when the list could not be read (listError then tells why), so nothing more can be
// decided for this base.
bool DecideRecord(RunContext& ctx, BaseFile& base, PassList& passList, const AttachRecord& record,
                  int64_t offset, DoomedList& doomed, int& listError) {
  const std::string entry = record.Entry();
  if (!base.listed) {
    ListedEntries listed = ToBeSentList(ctx, base.box).Entries();
    listError = listed.error;
    if (listError != 0) return false;
    base.listed = std::move(listed.entries);
  }
  const bool listed = base.listed->count(entry) > 0;
  const bool old = IsOld(ctx.todayDay, record.attachDate, base.keep.ForKind(record.kind));
  if (!old) LogDebug(ctx, "Check file " + entry + " is in tobesent\r\n");
  // An entry already going out of the list is no longer in it for the records after.
  if (!old && listed && base.toRemove.count(entry) == 0) {
    if (IsAfterToday(ctx.todayDay, record.attachDate)) base.keptAfterToday = true;
    MarkPassFile(ctx, passList, PassFileName(entry));
    return true;
  }
  if (listed) base.toRemove.insert(entry);
  doomed.push_back({record, offset});
  return true;
}

// Takes the doomed entries out of the list, then deletes their files and frees their records.
// False when the list still holds the lines that were to go. Each step that relies on the
// one before finds it on disk: once per box, never per attach.
bool KillDoomed(RunContext& ctx, BaseFile& base, PassList& passList, DoomedList& doomed) {
  // The notices go out before their entries leave the list, each naming its records, so a
  // run stopped in between leaves them told. An attach whose notice could not be written
  // stays listed and recorded for the next run.
  std::map<std::string, Notice> notices;
  for (const Doomed& d : doomed) {
    const std::string entry = d.record.Entry();
    if (base.toRemove.count(entry) == 0) continue;
    Notice& notice = notices[entry];
    notice.entry = entry;
    notice.records.push_back({d.offset, d.record.attachDate});
  }
  std::set<std::string> noticed;
  std::set<std::string> unnoticed;
  std::optional<std::set<std::string>> told;
  bool wrote = false;
  for (const Doomed& d : doomed) {
    const std::string entry = d.record.Entry();
    if (base.toRemove.count(entry) == 0 || !noticed.insert(entry).second) continue;
    const int error = SendNotice(ctx, base, notices[entry], told, wrote);
    if (error != 0) {
      LogLine(ctx, StringPrintf("Can't write notice to %s, error %d: attach %s kept\r\n",
                                KillReportOf(base.box).c_str(), error, entry.c_str()));
      base.toRemove.erase(entry);
      unnoticed.insert(entry);
    }
  }
  // A notice lost to a power cut is never sent again once its line is gone. The list's own
  // directory and TMP, flushed with the new list, carry the packet's name beside it; binkd's
  // flow file lies apart and is written beside itself, so there the names down to the notice,
  // and TMP it may have been renamed from, are flushed here.
  if (wrote) {
    int syncError = SyncKillReport(ctx, base.box.packets, base.box.flow);
    if (base.box.flow) {
      for (const std::string& directory :
           {base.box.box, DirectoryPart(base.box.box), ctx.settings.TMP}) {
        if (syncError == 0) syncError = SyncDirectory(ctx, directory);
      }
    }
    if (const int error = syncError; error != 0) {
      LogLine(ctx, StringPrintf("Can't flush notices in %s, error %d: their attaches kept\r\n",
                                KillReportOf(base.box).c_str(), error));
      for (const std::string& entry : noticed) {
        if (base.toRemove.erase(entry) > 0) unnoticed.insert(entry);
      }
    } else if (base.box.flow && !ToBeSentList(ctx, base.box)
                                     .Put("^" + KillReportOf(base.box), PutMode::kFile)
                                     .ok()) {
      // binkd sends only what the flow file names: an unnamed notice is never sent.
      LogLine(ctx, "Can't put notices " + KillReportOf(base.box) + " to " + base.box.list +
                       ": their attaches kept\r\n");
      for (const std::string& entry : noticed) {
        if (base.toRemove.erase(entry) > 0) unnoticed.insert(entry);
      }
    }
  }
  std::optional<std::map<std::string, int32_t>> removed;
  // A flow file also loses the lines binkd has sent, once their attaches are let go.
  if (!base.toRemove.empty() || !base.packetLine.empty() || base.box.flow) {
    removed = RemoveListedEntries(ctx, base.box, base.toRemove, base.packetLine);
    if (!removed) {
      LogLine(ctx, "Can't remove killed attaches from " + base.box.list + "\r\n");
    }
  }
  std::set<std::string> touched;
  std::vector<Doomed*> freeing;
  for (Doomed& d : doomed) {
    const std::string entry = d.record.Entry();
    if (unnoticed.count(entry) > 0) {
      MarkPassFile(ctx, passList, PassFileName(entry));
      continue;
    }
    if (base.toRemove.count(entry) == 0) {
      if (KillAttach(ctx, base, d, false, touched)) freeing.push_back(&d);
      continue;
    }
    if (!removed) {
      // Freeing it now would delete a file that the mailer is still to send.
      MarkPassFile(ctx, passList, PassFileName(entry));
      continue;
    }
    // The first record of an entry takes its lines; any later one finds them gone.
    auto found = removed->find(entry);
    const bool waiting = found != removed->end() && found->second > 0;
    if (waiting) found->second = 0;
    if (KillAttach(ctx, base, d, waiting, touched)) freeing.push_back(&d);
  }
  // A record freed on disk before its file's deletion would leave the file named by nothing.
  std::set<std::string> unflushed;
  for (const std::string& directory : touched) {
    if (SyncDirectory(ctx, directory) != 0) unflushed.insert(ToUpper(directory));
  }
  std::vector<AttachBase::Freed> freed;
  for (Doomed* d : freeing) {
    const std::string entry = d->record.Entry();
    const std::string path = entry[0] == '^' ? entry.substr(1) : entry;
    // Its deletion may not stand: the next run, finding it unlisted, kills it again.
    if (unflushed.count(ToUpper(DirectoryPart(path))) > 0) continue;
    freed.push_back({d->offset, &d->record});
  }
  AttachBase(ctx, base.handle).FreeInOrder(freed);
  // Every line that stays still wants its file, whether a record names it or not.
  if (base.listed) {
    for (const std::string& entry : *base.listed) {
      if (!removed || removed->count(entry) == 0) MarkPassFile(ctx, passList, PassFileName(entry));
    }
    passList.listsMarked.insert(ToUpper(base.box.list));
  }
  return removed.has_value() || (base.toRemove.empty() && base.packetLine.empty());
}

// An own box is the directory the configuration names: emptied, it stays.
void RemoveWorkDirectory(RunContext& ctx, const BaseFile& base) {
  if (base.box.ownBox) return;
  std::string work = base.box.work;
  if (work.size() > 1 && work.back() == '\\') work.pop_back();
  ctx.host.RemoveDirectory(work);
}

// A base kept as it stands, record for record: every live attach keeps its NEW file, and
// with online, the station is reported for each, as ever. The count of live records, or -1
// when the base could not be read to its end (nothing of NEW may then go).
int KeepBaseAsItStands(RunContext& ctx, PassList& passList, const BaseFile& base, bool online) {
  Host& host = ctx.host;
  OpenFile file(host, base.path, OpenMode::kReadOnly);
  if (!file.IsOpen()) {
    passList.KeepAll("can't open " + base.path);
    return -1;
  }
  const FidoAddress& a = base.address;
  AttachRecordReader reader(ctx, file.handle());
  AttachRecord record;
  int64_t offset = 0;
  int live = 0;
  while (reader.Next(record, offset)) {
    if (!record.Live()) continue;
    ++live;
    if (online) ReportStationOnline(ctx, a);
    MarkPassFile(ctx, passList, PassFileName(record.Entry()));
  }
  file.Close();
  if (!reader.Failed()) return live;
  passList.KeepAll("can't read " + base.path);
  return -1;
}

// A box directory (or binkd's outbound of a point or zone) that is gone while its base holds
// live attaches was not emptied by the mailer, which keeps the directory it sends from: an
// operator or a drive that is away took it. Its attaches stay as they are; a base that holds
// none names nothing and goes. what names the directory in the log. True when the base was
// deleted.
bool KeepMissingBox(RunContext& ctx, PassList& passList, const BaseFile& base,
                    const std::string& what) {
  const int live = KeepBaseAsItStands(ctx, passList, base, false);
  if (live == 0) return ctx.host.Delete(base.path) == 0;
  if (live > 0) {
    LogLine(ctx, what + " of base file " + base.path + " is missing: its attaches kept\r\n");
  }
  return false;
}

bool KillLockedBaseFile(RunContext& ctx, PassList& passList, BaseFile& base);

// True when the base file was deleted.
bool KillBaseFile(RunContext& ctx, PassList& passList, const FindEntry& found, RunFiles& files) {
  const Settings& s = ctx.settings;
  // A file that is no base names no attaches: it is not ours to delete.
  const std::optional<BoxFile> name = ParseBoxFileName(found.name);
  if (!name) return false;
  BaseFile base;
  base.files = &files;
  base.name = ToUpper(found.name);
  base.path = WithBackslash(s.BASE) + found.name;
  // Its whole records still stand for attaches whose files wait in the box.
  if (found.size % kAttachRecordSize != 0 && !CutBrokenTail(ctx, base.path)) {
    passList.KeepAll("can't cut " + base.path);
    return false;
  }
  base.address = name->address;
  // A node with a directory of its own collects its notices there, hold base or not.
  if (!OwnBoxDirectory(ctx, base.address).empty()) {
    base.box = NodeBoxPaths(ctx, base.address, false);
  } else {
    base.box = BoxPathsAt(ctx, WithBackslash(s.FILEBOXES) + base.name);
  }
  // binkd keeps a point's or a zone's outbound once made: one that is gone was taken by an
  // operator or a drive that is away, and names nothing sent.
  for (const std::string& directory : base.box.listDirectories) {
    if (base.box.flow && !PathExists(ctx.host, WithBackslash(directory))) {
      return KeepMissingBox(ctx, passList, base, "Outbound " + directory);
    }
  }
  // Lock, then look: nothing of the box, its list included, is looked at or changed before
  // ZELT's flag for the station stands and no other does.
  const StationLock lock = LockStation(ctx, base.address);
  if (lock != StationLock::kLocked) {
    // The box of a station that ZELT could not lock stays as it is.
    KeepBaseAsItStands(ctx, passList, base, lock == StationLock::kOnline);
    return false;
  }
  const bool deleted = KillLockedBaseFile(ctx, passList, base);
  UnlockStation(ctx, base.address);
  return deleted;
}

bool KillLockedBaseFile(RunContext& ctx, PassList& passList, BaseFile& base) {
  Host& host = ctx.host;
  DirectorySearch search(host, base.box.list, kAttrNormal);
  const int listStatus = search.Status();
  if (listStatus != 0) {
    bool deleted = false;
    // Only a list that is surely gone from a box that was read lets the base go with it.
    if (listStatus == dos_error::kFileNotFound || listStatus == dos_error::kNoMoreFiles) {
      deleted = host.Delete(base.path) == 0;
    } else if (listStatus == dos_error::kPathNotFound &&
               PathExists(host, DirectoryPart(base.box.box))) {
      deleted = KeepMissingBox(ctx, passList, base, "Box " + base.box.box);
    } else {
      KeepUnreadBox(ctx, passList, base, "can't search", listStatus);
    }
    RemoveWorkDirectory(ctx, base);
    return deleted;
  }

  const FidoAddress& a = base.address;
  ConsoleProgress(host, "| Check box for " + FormatAddressUnsigned(a) + "              \r");
  base.keep = KeepTimesFor(ctx, base.address);
  base.messageMode = NodeLookup(ctx, kLookupMessageMode, base.address);

  base.handle = host.Open(base.path, OpenMode::kReadWrite);
  if (base.handle < 0) {
    passList.KeepAll("can't open " + base.path);
    RemoveWorkDirectory(ctx, base);
    return false;
  }
  AttachRecordReader reader(ctx, base.handle);
  AttachRecord record;
  int64_t offset = 0;
  int64_t readEnd = 0;
  size_t turn = 0;
  bool decided = true;
  int listError = 0;
  DoomedList doomed;
  OldMessagesPlan packetPlan;
  while (decided && reader.Next(record, offset)) {
    readEnd = offset + kAttachRecordSize;
    ConsoleProgress(host, StringPrintf("%c\r", kTurningMarks[turn]));
    turn = (turn + 1) % (sizeof kTurningMarks - 1);
    if (!record.Live()) continue;
    decided = DecideRecord(ctx, base, passList, record, offset, doomed, listError);
  }
  if (!decided) {
    KeepUnreadBox(ctx, passList, base, "can't read", listError);
  } else {
    packetPlan = PlanOldMessages(ctx, base.box.packet, base.keep.files);
    if (packetPlan.outcome == OldMessagesPlan::kDelete) base.packetLine = PacketLine(base.box);
    // A packet whose line could not leave the list stays: the mailer is never offered a
    // file that is gone.
    const bool linesGone = KillDoomed(ctx, base, passList, doomed);
    if (!linesGone && packetPlan.outcome == OldMessagesPlan::kDelete) packetPlan = {};
    const int64_t size = host.Seek(base.handle, 0, SeekFrom::kEnd);
    if (size < 0 || readEnd < size - size % kAttachRecordSize) {
      passList.KeepAll("can't read " + base.path);
    }
  }
  host.Close(base.handle);
  // A box whose list could not be read is left as it is, its packet too.
  if (decided) ApplyOldMessages(ctx, base.box.packet, packetPlan);
  if (base.keptAfterToday || packetPlan.keptAfterToday) {
    // The operator who reads only the console must learn of a clock set back too.
    const std::string text = DatedAfterTodayText(base.path);
    LogLine(ctx, text);
    ctx.host.Console(text.substr(0, text.size() - 2) + "\n");
  }
  RemoveWorkDirectory(ctx, base);
  return false;
}

}  // namespace

std::string KillNoticeText(const std::string& entry) {
  return std::string(kKillNoticeText) + "Filename:\r" + entry + "\r\r;-(\r" +
         "        Good luck!         ZELT\r";
}

void KillOldAttaches(RunContext& ctx, PassList& passList) {
  LogDebug(ctx, "Kill old attaches and messages\r\n ");
  Host& host = ctx.host;
  const std::string baseDir = WithBackslash(ctx.settings.BASE);
  bool basesDeleted = false;
  RunFiles files;
  DirectorySearch search(host, baseDir + "*.*", kAttrNormal);
  FindEntry& found = search.Entry();
  int status = search.Status();
  while (status == 0) {
    if ((found.attribute & kAttrDirectory) == 0)
      basesDeleted |= KillBaseFile(ctx, passList, found, files);
    status = search.Next();
  }
  // A base that a power cut brings back would be read again for attaches long gone.
  if (basesDeleted) SyncDirectory(ctx, ctx.settings.BASE);
  // A search cut short, or a BASE that is away, leaves base files unread.
  if (status != dos_error::kFileNotFound && status != dos_error::kNoMoreFiles) {
    passList.KeepAll("can't search " + baseDir + ", error " + std::to_string(status));
  }
  ConsoleProgress(host, std::string(kProgressWidth, ' ') + "\n");
}

}  // namespace zelt
