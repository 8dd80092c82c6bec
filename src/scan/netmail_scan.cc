#include "scan/netmail_scan.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/day_number.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "robot/robot.h"
#include "run/console.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/node_lookup.h"
#include "run/run_context.h"
#include "scan/attach_analysis.h"
#include "scan/node_list.h"
#include "scan/takeover_record.h"
#include "scan/waiting_attach.h"
#include "store/attach_base.h"
#include "store/message_file.h"
#include "store/node_list_file.h"
#include "store/node_paths.h"
#include "store/packet_file.h"
#include "store/run_files.h"
#include "store/station_online.h"
#include "store/takeover_file.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

// An arcmail bundle is taken over when it is too big to wait, or when it lies in OUTBOUND
// and is not today's, so the packer has finished with it.
bool ArcmailDue(RunContext& ctx, const MsgHeader& header, const std::string& dayCode) {
  const uint32_t size = static_cast<uint32_t>(EntryFileSize(ctx, header.subject));
  const uint32_t limit = static_cast<uint32_t>(NodeLookup(ctx, kLookupArcSize, header.Dest()));
  if (size / 1000 > limit) return true;
  const std::string subject = ToUpper(header.subject);
  const std::string& outbound = ctx.settings.OUTBOUND;
  if (subject.compare(0, outbound.size(), outbound) != 0) return false;
  if (subject.rfind('\\') != outbound.size() - 1) return false;
  if (subject.size() < 3) return true;
  if (subject[subject.size() - 3] != dayCode[0] || subject[subject.size() - 2] != dayCode[1]) {
    return true;
  }
  // The packer may still add to today's bundle; the log says why it is not sent yet.
  LogLine(ctx, "Bundle " + subject.substr(outbound.size()) + " of today waits: under ARC_SIZE\r\n");
  return false;
}

// Messages packed for special nodes, deleted only once their packets are on disk: flushed
// for many messages at once, not once for each. Before a packet's first letter of a run, where
// its letters end goes into a note in TMP; a run stopped before the deletions leaves the note,
// and the next run finds the letters packed behind the marks instead of packing them again.

struct PackedNetmail {
  std::vector<std::string> messages;
  std::set<std::string> packets;
  std::set<std::string> directories;
  PacketMarks marks;                                          // this run's, on disk in the note
  PacketMarks left;                                           // the stopped run's
  std::map<std::string, std::multiset<std::string>> letters;  // behind its marks, by packet
  bool noteRead = true;       // false when a note left could not be read: nothing is moved
  bool noteMayGo = true;      // false once a message meant for a packet stays
  RunFiles* files = nullptr;  // what the run knows of the packets it wrote
};

constexpr size_t kPackedNetmailGroup = 256;

void ReadNetmailNote(RunContext& ctx, PackedNetmail& packed) {
  const std::string path = NetmailNotePath(ctx.settings.TMP);
  std::string bytes;
  if (ReadRecordFile(ctx, path, bytes)) {
    DecodeTakeovers(bytes, &packed.left);
  } else if (!dos_error::IsMissingFile(ctx.host.LastError())) {
    LogLine(ctx, StringPrintf("Can't read %s! Error %d\r\n", path.c_str(), ctx.host.LastError()));
    packed.noteRead = false;
  }
}

// The packet's mark on disk before its first letter of the run; false (logged) when not.
bool MarkPacket(RunContext& ctx, PackedNetmail& packed, const std::string& packet) {
  if (packed.marks.count(packet) != 0) return true;
  const auto left = packed.left.find(packet);
  const int64_t mark =
      left != packed.left.end() ? left->second : WholeEndBound(ctx, packet, packed.files);
  Host& host = ctx.host;
  const std::string path = NetmailNotePath(ctx.settings.TMP);
  const std::string line = EncodePacketMarks({{packet, mark}});
  OpenFile file(host, path, OpenMode::kReadWriteCreate);
  bool done = file.IsOpen() && host.Seek(file.handle(), 0, SeekFrom::kEnd) >= 0 &&
              host.Write(file.handle(), line.data(), static_cast<int32_t>(line.size())) ==
                  static_cast<int32_t>(line.size()) &&
              SyncFile(ctx, file.handle()) == 0;
  if (file.IsOpen()) file.Close();
  done = done && (!packed.marks.empty() || SyncDirectory(ctx, ctx.settings.TMP) == 0);
  if (!done) {
    LogLine(ctx, StringPrintf("Can't write %s! Error %d\r\n", path.c_str(), host.LastError()));
    return false;
  }
  packed.marks[packet] = mark;
  return true;
}

// Whether the stopped run packed the message's letter already; unset (logged) when that cannot
// be told. A letter found is taken out, so that a second message of the same words goes too.
std::optional<bool> PackedBefore(RunContext& ctx, PackedNetmail& packed, const MsgHeader& header,
                                 const std::string& msgPath, const std::string& packet) {
  const auto left = packed.left.find(packet);
  if (left == packed.left.end()) return false;
  Host& host = ctx.host;
  auto [held, first] = packed.letters.try_emplace(packet);
  if (first) {
    bool read = false;
    held->second = LettersBehind(host, packet, left->second, read);
    if (!read) {
      packed.letters.erase(held);
      LogLine(ctx, StringPrintf("Can't read %s! Error %d\r\n", packet.c_str(), host.LastError()));
      return std::nullopt;
    }
  }
  int error = 0;
  OpenFile message = OpenMessageFile(ctx, msgPath, error);
  if (!message.IsOpen()) return std::nullopt;
  std::string bytes;
  const bool encoded =
      host.Seek(message.handle(), static_cast<int64_t>(kMsgHeaderSize), SeekFrom::kStart) >= 0 &&
      EncodePackedLetter(ctx, PackedFromMessage(header), HandleTextSource(host, message.handle()),
                         bytes) == 0;
  message.Close();
  if (!encoded) return std::nullopt;
  const auto found = held->second.find(bytes);
  if (found == held->second.end()) return false;
  held->second.erase(found);
  return true;
}

void DeletePacked(RunContext& ctx, PackedNetmail& packed) {
  int error = 0;
  for (const std::string& packet : packed.packets) {
    if (error == 0) error = SyncPath(ctx, packet);
  }
  // A new packet is renamed in from TMP: its name stands only once both directories are flushed.
  if (!packed.directories.empty()) packed.directories.insert(ctx.settings.TMP);
  for (const std::string& directory : packed.directories) {
    if (error == 0) error = SyncDirectory(ctx, directory);
  }
  if (error != 0) {
    // The messages stay; packed once more, a letter may come twice, but none is lost.
    LogLine(ctx, StringPrintf("Can't flush the packets of special nodes! Error %d\r\n", error));
    packed.noteMayGo = packed.noteMayGo && packed.messages.empty();
  } else {
    for (const std::string& message : packed.messages) {
      if (ctx.host.Delete(message) != 0) packed.noteMayGo = false;
    }
    // The deletions on disk before the note that tells of their letters goes.
    if (!packed.messages.empty() && SyncDirectory(ctx, ctx.settings.NETMAIL) != 0) {
      packed.noteMayGo = false;
    }
  }
  packed.messages.clear();
  packed.packets.clear();
  packed.directories.clear();
}

// Plain netmail for a special node goes into the packet in its own directory.
void MoveToNodePacket(RunContext& ctx, const MsgHeader& header, const std::string& name,
                      PackedNetmail& packed) {
  const FidoAddress dest = header.Dest();
  const int32_t row = NodeLookup(ctx, kLookupRow, dest);
  if (row == -1) return;
  const std::string& directory = RowDirectory(ctx.settings, row);
  if (directory.empty() || (header.attribute & kAttrFileAttached) != 0 ||
      SentFromHere(ctx.settings, header)) {
    // Nothing goes into the directory; the station is only looked at.
    StationOnline(ctx, dest);
    return;
  }
  // The letters a stopped run left cannot be told from new ones: nothing goes in.
  if (!packed.noteRead) return;
  // Lock, then look: the packet in the node's directory is written under ZELT's flag alone.
  const StationLock lock = LockStation(ctx, dest);
  if (lock == StationLock::kOnline) ReportStationOnline(ctx, dest);
  if (lock != StationLock::kLocked) {
    packed.noteMayGo = false;
    return;
  }
  LogLine(ctx, "Moving message " + name + "\r\n");
  const std::string msgPath = ctx.settings.NETMAIL + name;
  const std::string packet = NetmailPacketPath(directory);
  const std::string key = ToUpper(packet);
  std::optional<bool> before;
  if (MarkPacket(ctx, packed, key)) before = PackedBefore(ctx, packed, header, msgPath, key);
  // binkd sends only what the flow file names; T-Mail sends the directory's files as they lie.
  const BoxPaths own = NodeBoxPathsIn(ctx, dest, false, directory);
  if (before &&
      (*before || AppendMessageToPacket(ctx, msgPath, packet, ZoneOverride(ctx.settings),
                                        PacketPassword(ctx.settings, dest), packed.files) == 0) &&
      (!own.flow || ToBeSentList(ctx, own).Put("^" + packet, PutMode::kFile).ok())) {
    packed.messages.push_back(msgPath);
    packed.packets.insert(packet);
    packed.directories.insert(directory);
    if (own.flow) {
      packed.packets.insert(own.list);
      packed.directories.insert(DirectoryPart(own.list));
    }
  } else {
    packed.noteMayGo = false;
  }
  UnlockStation(ctx, dest);
  if (packed.messages.size() >= kPackedNetmailGroup) DeletePacked(ctx, packed);
}

// After the walk: the note goes once every message it may tell of is gone.
void FinishPacked(RunContext& ctx, PackedNetmail& packed, bool walkWhole) {
  DeletePacked(ctx, packed);
  if (!packed.noteMayGo || !walkWhole || !packed.noteRead) return;
  if (packed.marks.empty() && packed.left.empty()) return;
  ctx.host.Delete(NetmailNotePath(ctx.settings.TMP));
}

// A ROBOT program's attach for a node that EXCLUDE leaves to others: never ZELT's to keep.
bool LeftToOthers(RunContext& ctx, const FidoAddress& dest) {
  return AddressInList(ctx.settings, dest, ctx.settings.EXCLUDE) &&
         NodeLookup(ctx, kLookupRow, dest) == -1;
}

// After the analysis: every ROBOT program's attach of the walk (names, sorted) that still
// stands gets Sent (see waiting_attach.h). NETMAIL is searched once, so that the many taken
// over cost nothing, and only the names are held meanwhile, not the headers.
void MarkWaitingAttaches(RunContext& ctx, std::vector<std::string>& names) {
  if (names.empty()) return;
  std::sort(names.begin(), names.end());
  std::vector<std::string> standing;
  for (DirectorySearch search(ctx.host, MessageMask(ctx.settings.NETMAIL),
                              kAttrNormal | kFindNamesOnly);
       search.Status() == 0; search.Next()) {
    const std::string& name = search.Entry().name;
    if (std::binary_search(names.begin(), names.end(), name)) standing.push_back(name);
  }
  for (const std::string& name : standing) {
    const std::string path = ctx.settings.NETMAIL + name;
    MsgHeader header;
    MsgFlags flags;
    if (ReadMessage(ctx, path, header, flags, ZoneOverride(ctx.settings)) != 0) continue;
    if (!IsRobotAttach(ctx.settings, header) || (header.attribute & kAttrSent) != 0 ||
        LeftToOthers(ctx, header.Dest())) {
      continue;
    }
    MarkAttachWaiting(ctx, path, header);
  }
}

}  // namespace

int RobotKind(const RunContext& ctx, const MsgHeader& header) {
  return RobotKindOf(ctx.settings, header.fromUserName);
}

bool IsRobotRequest(const RunContext& ctx, const MsgHeader& header) {
  return IsOwnAddress(ctx.settings, header.Dest()) && ToUpper(header.toUserName) == "ZELT";
}

void ScanNetmail(RunContext& ctx, WorkMemory memory) {
  Host& host = ctx.host;
  // Before any message is looked at: a message a stopped run was taking over is finished
  // first, so that its files are not looked for where they no longer are.
  // Lists of ours still here are left from a run that never finished; the messages they name
  // are listed again below. They go first, so that they do not keep a takeover waiting.
  DeleteNodeListFiles(ctx, kStaleNodeListExtension);
  DeleteNodeListFiles(ctx, kNodeListExtension);
  // What the scan learns of the files it writes, from the first takeover to the last letter.
  RunFiles files;
  std::set<std::string> unfinished;
  FinishTakeovers(ctx, &unfinished, &files);
  FinishAnsweredRequest(ctx);
  LogDebug(ctx, "Scanning netmail\r\n ");
  const std::string dayCode = TodayDayCode(host);
  const int16_t zoneOverride = ZoneOverride(ctx.settings);

  // The files of attaches whose record no list holds: no other list protects them now.
  std::set<std::string> unlisted;
  NodeListBatch lists;
  bool unreadSeen = false;
  PackedNetmail packed;
  packed.files = &files;
  ReadNetmailNote(ctx, packed);
  // ROBOT programs' attaches without Sent: those left waiting get it.
  std::vector<std::string> unmarked;
  // Each message is opened and read below: its name is all the walk needs of it.
  DirectorySearch search(host, MessageMask(ctx.settings.NETMAIL), kAttrNormal | kFindNamesOnly);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  while (status == 0) {
    const std::string name = entry.name;
    ++ctx.counters.messagesTotal;
    ConsoleProgress(host, StringPrintf("Checking message %s          \r", name.c_str()));
    MsgHeader header;
    MsgFlags flags;
    const int read = ReadMessage(ctx, ctx.settings.NETMAIL + name, header, flags, zoneOverride);
    // An attach it may hold is not in any list: the files in PASS lose their protection.
    if (read != 0 && read != kErrorShortMessage && !dos_error::IsMissingFile(read)) {
      unreadSeen = true;
    }
    if (read == 0) {
      if (IsOwnAddress(ctx.settings, header.Orig()) &&
          (header.attribute & kAttrFileAttached) != 0) {
        const int kind = RobotKind(ctx, header);
        if (kind != kNotRobot && (header.attribute & kAttrSent) == 0 &&
            !LeftToOthers(ctx, header.Dest())) {
          unmarked.push_back(name);
        }
        if (kind == kFileRobot) {
          AddToNodeList(ctx, lists, header, kNodeListFile, name, unlisted);
        } else if (kind == kArcmailRobot && ArcmailDue(ctx, header, dayCode)) {
          AddToNodeList(ctx, lists, header, kNodeListArcmail, name, unlisted);
        }
      } else if (IsRobotRequest(ctx, header)) {
        RunRobot(ctx, ctx.settings.NETMAIL + name);
      } else if (!IsOwnAddress(ctx.settings, header.Dest())) {
        MoveToNodePacket(ctx, header, name, packed);
      }
    }
    status = search.Next();
  }
  FlushNodeLists(ctx, lists, unlisted);
  // A walk cut short by an error left messages unseen, as unread as one that failed to read.
  if (status != dos_error::kNoMoreFiles && !dos_error::IsMissingFile(status) &&
      status != dos_error::kPathNotFound) {
    unreadSeen = true;
  }
  ConsoleProgress(host, "                             \n");
  FinishPacked(ctx, packed, !unreadSeen);
  AnalyseAttachFiles(ctx, &files, unlisted, unreadSeen, unfinished, memory);
  MarkWaitingAttaches(ctx, unmarked);
}

}  // namespace zelt
