#include "store/kill_report.h"

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/origin.h"
#include "run/run_context.h"
#include "store/packet_file.h"

namespace zelt {

namespace {

constexpr char kToldTag[] = "\x01ZELTKILL: ";

// Adds the records that the told kludges of one packed message name for baseName.
void TakeToldKludges(const std::string& bytes, const std::string& baseName,
                     std::set<std::string>& told) {
  const std::string tag = kToldTag + baseName + " ";
  for (size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1)) {
    const size_t from = at + tag.size();
    const size_t end = bytes.find_first_of(std::string("\r\0", 2), from);
    const std::string keys = bytes.substr(from, end == std::string::npos ? end : end - from);
    for (const std::string& key : SplitAtBlanks(keys)) told.insert(key);
  }
}

// The MSGID line of a notice, from the address it is written from, as the robot's replies
// have one. Its serial is the CRC of all that makes the notice (where it goes, when, and its
// told records), so that a downlink checking for duplicates takes no two notices for one.
std::string NoticeMsgid(const PackedMessage& notice, const std::string& boxDir,
                        const std::string& toldKludge, const std::string& text) {
  const std::string made = FormatAddress(notice.orig, true) + "\n" +
                           FormatAddress(notice.dest, true) + "\n" + notice.dateTime + "\n" +
                           notice.subject + "\n" + boxDir + "\n" + toldKludge + text;
  return MsgidKludge(notice.orig, Crc32(made.data(), made.size()));
}

}  // namespace

std::string ToldKey(const ToldRecord& record) {
  return std::to_string(record.offset) + ":" + std::to_string(record.attachDate);
}

std::string ToldKludge(const std::string& baseName, const std::vector<ToldRecord>& records) {
  std::string kludge = kToldTag + baseName;
  for (const ToldRecord& record : records) kludge += " " + ToldKey(record);
  return kludge + "\r";
}

int WriteKillReport(RunContext& ctx, const std::string& boxDir, const FidoAddress& address,
                    const std::string& subject, const std::string& text,
                    const std::string& toldKludge, RunFiles* files) {
  Host& host = ctx.host;
  const PacketClock clock = CurrentClock(host);
  // An existing directory answers access denied.
  if (host.MakeDirectory(boxDir) != 0 && host.LastError() != dos_error::kAccessDenied) {
    return HostErrorNumber(host);
  }

  PackedMessage message;
  // The packet header of a new packet comes from this address as well; the INTL line lets
  // the downlink's tosser take the zones right whatever header an older packet has.
  message.orig = OriginFor(ctx, address);
  message.dest = address;
  message.attribute = kAttrPrivate | kAttrKillSent | kAttrLocal;
  message.dateTime = DateTimeText(clock);
  message.toUserName = "SysOp";
  message.fromUserName = "ZELT";
  message.subject = subject;
  message.kludges = AddressKludges(message.orig, message.dest) +
                    NoticeMsgid(message, boxDir, toldKludge, text) + toldKludge;
  message.clock = clock;
  message.packetPassword = PacketPassword(ctx.settings, address);
  return AppendToPacket(ctx, KillReportPath(boxDir), message, StringTextSource(text), files);
}

int ReadToldRecords(RunContext& ctx, const std::string& boxDir, const std::string& baseName,
                    std::set<std::string>& told) {
  Host& host = ctx.host;
  OpenFile file(host, KillReportPath(boxDir), OpenMode::kReadShared);
  if (!file.IsOpen()) {
    const int open = host.LastError();
    return dos_error::IsMissingFile(open) || open == dos_error::kPathNotFound
               ? 0
               : HostErrorNumber(host);
  }
  const PacketWalk walk =
      WalkPacket(host, file.handle(), [&](const PackedHeader&, const std::string& bytes) {
        TakeToldKludges(bytes, baseName, told);
      });
  const int error = walk.readFailed ? HostErrorNumber(host) : 0;
  file.Close();
  return error;
}

int SyncKillReport(RunContext& ctx, const std::string& boxDir, bool withName) {
  int error = SyncPath(ctx, KillReportPath(boxDir));
  if (error == 0 && withName) error = SyncDirectory(ctx, boxDir);
  return error;
}

}  // namespace zelt
