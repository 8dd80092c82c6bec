/*
 * Builds an attach from a node-list record by reading its message once, falling back on the record
 * when the reading is not whole. The outcome stays in the attach, so later steps can tell a
 * missing message from an unreadable one.
 */
#include "scan/attach.h"

#include "config/settings.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"
#include "scan/node_list.h"
#include "store/message_file.h"

namespace zelt {

std::string Attach::NamesText() const {
  return JoinWithBlanks(names);
}

std::string Attach::MessageNumber() const {
  const std::string name = FileNamePart(message);
  return name.substr(0, name.find('.'));
}

bool ReadAttachMessage(RunContext& ctx, Attach& attach) {
  MsgFlags flags;
  attach.readError = ReadMessageText(ctx, attach.message, attach.header, flags, attach.text,
                                     ZoneOverride(ctx.settings));
  // A message shorter than its header counts as read, yet the result is still false, so
  // AttachOfRecord takes the record's data.
  if (attach.readError == 0 || attach.readError == kErrorShortMessage) {
    attach.read = MessageRead::kRead;
  } else if (dos_error::IsMissingFile(attach.readError)) {
    attach.read = MessageRead::kGone;
  } else {
    attach.read = MessageRead::kUnreadable;
  }
  return attach.readError == 0;
}

Attach AttachOfRecord(RunContext& ctx, const NodeListRecord& record) {
  Attach attach;
  attach.message = ctx.settings.NETMAIL + record.message;
  attach.names = record.names;
  attach.flags.arcmail = record.kind == 'A';
  if (!ReadAttachMessage(ctx, attach)) {
    LogDebug(ctx, "No message present\r\n ");
    // Whatever a broken reading left is dropped first, so parts of the message never mix with the
    // record's data.
    attach.header = MsgHeader{};
    attach.text.clear();
    const FidoAddress dest = ParseAddress(record.address);
    attach.header.destZone = dest.zone;
    attach.header.destNet = dest.net;
    attach.header.destNode = dest.node;
    attach.header.destPoint = dest.point;
    attach.header.attribute = record.hold ? kAttrHoldForPickup : 0;
  }
  // Both values come from the header, which by now holds either the message's own data or the
  // record's.
  attach.dest = attach.header.Dest();
  attach.flags.hold = (attach.header.attribute & kAttrHoldForPickup) != 0;
  return attach;
}

}  // namespace zelt
