#include "scan/attach_analysis.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/dos_name.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/node_lookup.h"
#include "run/run_context.h"
#include "scan/attach.h"
#include "scan/file_processor.h"
#include "scan/node_list.h"
#include "scan/takeover_group.h"
#include "store/busy_marks.h"
#include "store/message_file.h"
#include "store/node_list_file.h"
#include "store/node_work.h"
#include "store/station_online.h"

namespace zelt {

namespace {

// The names each other list attaches. Lists do not change while the analysis runs, so each
// is read once however many records are compared with it.
class OtherLists {
 public:
  explicit OtherLists(RunContext& ctx) : ctx_(ctx) {}

  // True when the list listName (in FLAGS) exists and one of its records names one of names,
  // or when it exists but cannot be read: what it may name is kept as if it did.
  // unread is set when the answer is true only because the list could not be read.
  bool Names(const std::string& listName, const std::vector<std::string>& names, bool& unread) {
    const std::string upper = ToUpper(listName);
    const std::set<std::string>* held = Load(upper);
    unread = unreadable_.count(upper) != 0;
    if (unread) return true;
    if (held == nullptr) return false;
    for (const std::string& name : names) {
      if (held->count(name) != 0) return true;
    }
    return false;
  }

 private:
  const std::set<std::string>* Load(const std::string& listName) {
    auto found = lists_.find(listName);
    if (found == lists_.end()) {
      found = lists_.emplace(listName, Read(listName)).first;
    }
    return found->second ? &*found->second : nullptr;
  }

  std::optional<std::set<std::string>> Read(const std::string& listName) {
    Host& host = ctx_.host;
    OpenFile list(host, ctx_.settings.FLAGS + listName, OpenMode::kReadShared);
    if (!list.IsOpen()) {
      const int error = host.LastError();
      if (!dos_error::IsMissingFile(error) && error != dos_error::kPathNotFound) {
        unreadable_.insert(listName);
      }
      return std::nullopt;
    }
    std::set<std::string> names;
    NodeListReader reader(ctx_, list.handle());
    const uint8_t* bytes = nullptr;
    while (reader.Next(bytes)) {
      NodeListRecord record;
      if (!ParseNodeListRecord(bytes, record)) continue;
      names.insert(record.names.begin(), record.names.end());
    }
    if (reader.Failed()) unreadable_.insert(listName);
    list.Close();
    return names;
  }

  RunContext& ctx_;
  std::map<std::string, std::optional<std::set<std::string>>> lists_;
  std::set<std::string> unreadable_;
};

// The station a node list of this scan is for, by its first record; none when it has none.
std::optional<FidoAddress> ListStation(RunContext& ctx, const std::string& listName) {
  OpenFile file(ctx.host, ctx.settings.FLAGS + listName, OpenMode::kReadShared);
  if (!file.IsOpen()) return std::nullopt;
  NodeListReader reader(ctx, file.handle());
  const uint8_t* bytes = nullptr;
  NodeListRecord record;
  if (!reader.Next(bytes) || !ParseNodeListRecord(bytes, record)) return std::nullopt;
  return ParseAddress(record.address);
}

// Under binkd: the node lists of this scan whose stations binkd is working with now, the one
// whose station ZELT holds left out.
std::vector<std::string> MarkedLists(RunContext& ctx,
                                     const std::map<std::string, FidoAddress>& stations,
                                     const std::string& held) {
  std::vector<std::string> lists;
  for (const auto& [list, station] : stations) {
    if (list == held) continue;
    bool online = false;
    if (LookForBusyMarks(ctx, station, online) != 0 || online) lists.push_back(list);
  }
  return lists;
}

// The lists of the nodes the mailer is working with now: every file in FLAGS with an
// extension other than the lists' own names one.
std::vector<std::string> BusyLists(RunContext& ctx) {
  Host& host = ctx.host;
  std::vector<std::string> lists;
  DirectorySearch search(host, ctx.settings.FLAGS + "*.*", kAttrNormal);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  while (status == 0) {
    const size_t dot = entry.name.find('.');
    if (dot != std::string::npos && entry.name.substr(dot + 1) != kNodeListExtension) {
      lists.push_back(NodeListNameOfStem(entry.name.substr(0, dot)));
    }
    status = search.Next();
  }
  return lists;
}

// unread: found only in a list that could not be read.
bool FoundElsewhere(RunContext& ctx, OtherLists& lists, const std::vector<std::string>& busy,
                    const NodeListRecord& record, bool& unread) {
  const Settings& settings = ctx.settings;
  bool found = false;

  LogDebug(ctx, "Check filename in other busy node's lists\r\n ");
  for (const std::string& list : busy) {
    if (found) break;
    found = lists.Names(list, record.names, unread);
  }

  LogDebug(ctx, "Check filename in exclude node's lists\r\n ");
  for (const FidoAddress& excluded : settings.EXCLUDE.entries) {
    if (found || excluded.zone == 0) break;
    found = lists.Names(NodeListName(excluded), record.names, unread);
  }

  LogDebug(ctx, "Check filename in special node's lists\r\n ");
  for (const NodeParams& row : settings.NODE.rows) {
    if (found || row.address.zone == 0) break;
    found = lists.Names(NodeListName(row.address), record.names, unread);
  }
  return found;
}

// True when name lies under directory (directory upper case, ending in a backslash).
bool LiesIn(const std::string& name, const std::string& directory) {
  return ToUpper(name).compare(0, directory.size(), directory) == 0;
}

// False (told) when the DOS mailer could not open a name of the attach: a name with no 8.3
// form, which DOS sees, if at all, under an alias of its own. The OS/2 mailer reads long names.
bool DosCanName(RunContext& ctx, const NodeListRecord& record) {
  if (ctx.flavour != Flavour::kDos) return true;
  for (const std::string& name : record.names) {
    if (IsValidDosName(FileNamePart(name))) continue;
    const std::string text = "File " + name + " has no DOS name: attach kept";
    ctx.host.Console(text + "\n");
    LogLine(ctx, text + "\r\n");
    return false;
  }
  return true;
}

void HandleRecord(RunContext& ctx, OtherLists& lists, const std::vector<std::string>& busy,
                  const std::set<std::string>& unlisted, bool passHeld,
                  const NodeListRecord& record, TakeoverGroup& group) {
  const std::string pass = ToUpper(WithBackslash(ctx.settings.PASS));
  for (const std::string& name : record.names) {
    if (unlisted.count(name) != 0) {
      LogLine(ctx, "File " + name + " of message " + record.message +
                       " is in a node list not written: left for the next run\r\n");
      return;
    }
    if (passHeld && LiesIn(name, pass)) {
      LogLine(ctx, "File " + name + " of message " + record.message +
                       " may be needed by a message not read: left for the next run\r\n");
      return;
    }
  }
  bool unread = false;
  const bool foundElsewhere = FoundElsewhere(ctx, lists, busy, record, unread);
  // Copied for a list that may not name it, a PASS file would stay there beside NEW's.
  for (const std::string& name : record.names) {
    if (unread && LiesIn(name, pass)) {
      LogLine(ctx, "File " + name + " of message " + record.message +
                       " may be named by a node list not read: left for the next run\r\n");
      return;
    }
  }

  Attach attach = AttachOfRecord(ctx, record);
  if (attach.readError == 0 && attach.dest != ParseAddress(record.address)) {
    // Another message bears the name now: its station is not the one whose list is held.
    LogLine(ctx,
            "Message " + record.message + " changed since the scan: left for the next run\r\n");
    return;
  }

  if (AddressInList(ctx.settings, attach.dest, ctx.settings.EXCLUDE) &&
      NodeLookup(ctx, kLookupRow, attach.dest) == -1) {
    LogDebug(ctx, "Node is in Exclude list!\r\n ");
    return;
  }
  if (!DosCanName(ctx, record)) return;
  LogDebug(ctx, "Run fileprocessor\r\n ");
  attach.flags.foundElsewhere = foundElsewhere;
  group.Add(std::move(attach));
}

}  // namespace

void AnalyseAttachFiles(RunContext& ctx, RunFiles* files, const std::set<std::string>& unlisted,
                        bool passHeld, const std::set<std::string>& unfinished, WorkMemory memory) {
  RunFiles own;
  RunFiles& known = files != nullptr ? *files : own;
  Host& host = ctx.host;
  LogDebug(ctx, "Analizyng attach files\r\n ");
  bool spaceOk = true;
  OtherLists lists(ctx);

  const bool binkd = ctx.settings.MAILER == kMailerBinkd;
  // binkd's marks stand beside the stations' flow files, not in FLAGS.
  std::map<std::string, FidoAddress> stations;
  if (binkd) {
    DirectorySearch found(host, NodeListMask(ctx.settings.FLAGS, kNodeListExtension), kAttrNormal);
    for (; found.Status() == 0; found.Next()) {
      const std::string name = found.Entry().name;
      if (const std::optional<FidoAddress> station = ListStation(ctx, name)) {
        stations[name] = *station;
      }
    }
  }
  DirectorySearch search(host, NodeListMask(ctx.settings.FLAGS, kNodeListExtension), kAttrNormal);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  while (status == 0 && spaceOk) {
    // Under binkd the station's busy mark is ZELT's while its flow file is worked on.
    const auto station = stations.find(entry.name);
    StationLock lock = StationLock::kLocked;
    if (binkd) {
      lock = station == stations.end() ? StationLock::kFailed : LockStation(ctx, station->second);
      if (lock == StationLock::kOnline) ReportStationOnline(ctx, station->second);
    }
    if (lock == StationLock::kLocked && (binkd || !NodeBusy(ctx, entry.name))) {
      OpenFile file(host, ctx.settings.FLAGS + entry.name, OpenMode::kReadShared);
      if (file.IsOpen()) {
        // Looked for once per list, not per record: a directory search of FLAGS for every
        // record would cost more than all the rest on a hub.
        const std::vector<std::string> busy =
            binkd ? MarkedLists(ctx, stations, entry.name) : BusyLists(ctx);
        // A node's records go to its own base files, which nothing else writes meanwhile;
        // known for one node at a time, so memory stays that of the largest node.
        NodeWork work(ctx, memory, &known);
        TakeoverGroup group(ctx, work);
        NodeListReader reader(ctx, file.handle());
        const uint8_t* bytes = nullptr;
        while (spaceOk && reader.Next(bytes)) {
          LogDebug(ctx, "Reading filename from node list\r\n ");
          NodeListRecord record;
          // A torn or foreign record names no sure destination: nothing is done for it.
          if (ParseNodeListRecord(bytes, record)) {
            if (unfinished.count(ToUpper(ctx.settings.NETMAIL + record.message)) != 0) {
              LogLine(ctx, "Message " + record.message +
                               " is in a takeover not finished: left for the next run\r\n");
            } else {
              HandleRecord(ctx, lists, busy, unlisted, passHeld, record, group);
            }
          }
          // The free space is looked at before each attach's files are moved, in the group.
          spaceOk = !group.OutOfSpace();
        }
        group.Run();
        spaceOk = spaceOk && !group.OutOfSpace();
        file.Close();
      }
      if (binkd) UnlockStation(ctx, station->second);
    }
    status = search.Next();
  }
  DeleteNodeListFiles(ctx, kNodeListExtension);
}

}  // namespace zelt
