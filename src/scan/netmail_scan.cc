#include "scan/netmail_scan.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/day_number.h"
#include "fido/message.h"
#include "fido/text.h"
#include "platform/host.h"
#include "robot/robot.h"
#include "run/console.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/node_lookup.h"
#include "run/run_context.h"
#include "scan/attach_analysis.h"
#include "scan/node_list.h"
#include "scan/takeover_record.h"
#include "store/attach_base.h"
#include "store/message_file.h"
#include "store/station_online.h"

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
// for many messages at once, not once for each.
struct PackedNetmail {
  std::vector<std::string> messages;
  std::set<std::string> packets;
  std::set<std::string> directories;
};

constexpr size_t kPackedNetmailGroup = 256;

void DeletePacked(RunContext& ctx, PackedNetmail& packed) {
  int error = 0;
  for (const std::string& packet : packed.packets) {
    if (error == 0) error = SyncPath(ctx, packet);
  }
  for (const std::string& directory : packed.directories) {
    if (error == 0) error = SyncDirectory(ctx, directory);
  }
  if (error != 0) {
    // The messages stay; packed once more, a letter may come twice, but none is lost.
    LogLine(ctx, StringPrintf("Can't flush the packets of special nodes! Error %d\r\n", error));
  } else {
    for (const std::string& message : packed.messages) ctx.host.Delete(message);
  }
  packed = PackedNetmail{};
}

// Plain netmail for a special node goes into the packet in its own directory.
void MoveToNodePacket(RunContext& ctx, const MsgHeader& header, const std::string& name,
                      PackedNetmail& packed) {
  const FidoAddress dest = header.Dest();
  const int32_t row = NodeLookup(ctx, kLookupRow, dest);
  if (row == -1) return;
  const std::string& directory = RowDirectory(ctx.settings, row);
  if (directory.empty() || (header.attribute & kAttrFileAttached) != 0 || SentByTosser(header)) {
    // Nothing goes into the directory; the station is only looked at.
    StationOnline(ctx, dest.zone, dest.net, dest.node, dest.point);
    return;
  }
  // Lock, then look: the packet in the node's directory is written under ZELT's flag alone.
  const StationLock lock = LockStation(ctx, dest);
  if (lock == StationLock::kOnline)
    ReportStationOnline(ctx, dest.zone, dest.net, dest.node, dest.point);
  if (lock != StationLock::kLocked) return;
  LogWrite(ctx, "Moving message ");
  LogWrite(ctx, name);
  LogWrite(ctx, "\r\n");
  const std::string msgPath = ctx.settings.NETMAIL + name;
  const std::string packet = directory + "netmails.pkt";
  if (AppendMessageToPacket(ctx, msgPath, packet, ZoneOverride(ctx.settings)) == 0) {
    packed.messages.push_back(msgPath);
    packed.packets.insert(packet);
    packed.directories.insert(directory);
  }
  UnlockStation(ctx, dest);
  if (packed.messages.size() >= kPackedNetmailGroup) DeletePacked(ctx, packed);
}

}  // namespace

int RobotKind(const RunContext& ctx, const MsgHeader& header) {
  const std::string from = ToUpper(header.fromUserName);
  for (const std::string& robot : ctx.settings.ROBOT) {
    if (!robot.empty() && robot[0] == '~') {
      if (robot.compare(1, std::string::npos, from) == 0) return kArcmailRobot;
    } else if (robot == from) {
      return kFileRobot;
    }
  }
  return kNotRobot;
}

bool IsRobotRequest(const RunContext& ctx, const MsgHeader& header) {
  return IsOwnAddress(ctx.settings, header.Dest()) && ToUpper(header.toUserName) == "ZELT";
}

void ScanNetmail(RunContext& ctx) {
  Host& host = ctx.host;
  // Before any message is looked at: a message a stopped run was taking over is finished
  // first, so that its files are not looked for where they no longer are.
  // Lists of ours still here are left from a run that never finished; the messages they name
  // are listed again below. They go first, so that they do not keep a takeover waiting.
  DeleteNodeListFiles(ctx, kStaleNodeListExtension);
  DeleteNodeListFiles(ctx, kNodeListExtension);
  FinishTakeovers(ctx);
  FinishAnsweredRequest(ctx);
  LogDebug(ctx, "Scanning netmail\r\n ");
  const std::string dayCode = TodayDayCode(host);
  const int16_t zoneOverride = ZoneOverride(ctx.settings);

  // The files of attaches whose record no list holds: no other list protects them now.
  std::set<std::string> unlisted;
  NodeListBatch lists;
  bool unreadSeen = false;
  PackedNetmail packed;
  FindEntry entry;
  // Each message is opened and read below: its name is all the walk needs of it.
  int status = host.FindFirst(ctx.settings.NETMAIL + "*.msg", kAttrNormal | kFindNamesOnly, entry);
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
    status = host.FindNext(entry);
  }
  FlushNodeLists(ctx, lists, unlisted);
  // A walk cut short by an error left messages unseen, as unread as one that failed to read.
  if (status != dos_error::kNoMoreFiles && !dos_error::IsMissingFile(status) &&
      status != dos_error::kPathNotFound) {
    unreadSeen = true;
  }
  ConsoleProgress(host, "                             \n");
  host.FindClose(entry);
  DeletePacked(ctx, packed);
  AnalyseAttachFiles(ctx, unlisted, unreadSeen);
}

}  // namespace zelt
