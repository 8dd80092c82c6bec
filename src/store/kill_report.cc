#include "store/kill_report.h"

#include "fido/message.h"
#include "fido/packet.h"
#include "platform/host.h"
#include "run/flush.h"
#include "run/origin.h"
#include "run/run_context.h"
#include "store/packet_file.h"

namespace zelt {

int WriteKillReport(RunContext& ctx, const std::string& boxDir, const FidoAddress& address,
                    const std::string& subject, const std::string& text) {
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
  message.kludges = AddressKludges(message.orig, message.dest);
  message.attribute = kAttrPrivate | kAttrKillSent | kAttrLocal;
  message.dateTime = DateTimeText(clock);
  message.toUserName = "SysOp";
  message.fromUserName = "ZELT";
  message.subject = subject;
  message.clock = clock;
  return AppendToPacket(ctx, boxDir + "\\" + kKillReportName, message, StringTextSource(text));
}

int SyncKillReport(RunContext& ctx, const std::string& boxDir, bool withName) {
  int error = SyncPath(ctx, boxDir + "\\" + kKillReportName);
  if (error == 0 && withName) error = SyncDirectory(ctx, boxDir);
  return error;
}

}  // namespace zelt
