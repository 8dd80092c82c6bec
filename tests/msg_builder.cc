/*
 * Makes stored netmail messages for tests: a header is filled from names and addresses, optionally
 * as a file attach from kOurNode, then encoded, joined with its text and written below the netmail
 * directory of a NodeTree.
 */
#include "msg_builder.h"

#include "node_tree.h"

namespace zelt {

MsgHeader NetmailHeader(const std::string& from, const std::string& to, const std::string& subject,
                        const FidoAddress& orig, const FidoAddress& dest, uint16_t attribute) {
  MsgHeader header;
  header.fromUserName = from;
  header.toUserName = to;
  header.subject = subject;
  // A constant date keeps the encoded bytes the same on every run.
  header.dateTime = "21 Dec 26  10:00:00";
  header.origZone = orig.zone;
  header.origNet = orig.net;
  header.origNode = orig.node;
  header.origPoint = orig.point;
  header.destZone = dest.zone;
  header.destNet = dest.net;
  header.destNode = dest.node;
  header.destPoint = dest.point;
  header.attribute = attribute;
  return header;
}

MsgHeader AttachHeader(const std::string& robot, const std::string& subject,
                       const FidoAddress& dest, uint16_t extra) {
  // The flag is or-ed in, so extra can add bits such as hold but cannot take the attach bit away.
  return NetmailHeader(robot, "Sysop", subject, kOurNode, dest,
                       static_cast<uint16_t>(kAttrFileAttached | extra));
}

std::string MessageBytes(const MsgHeader& header, const std::string& text) {
  const auto bytes = EncodeMsgHeader(header);
  // The text is appended as given; a closing NUL is there only if the caller put it in.
  return std::string(bytes.begin(), bytes.end()) + text;
}

void WriteMessage(NodeTree& tree, const std::string& name, const MsgHeader& header,
                  const std::string& text) {
  tree.Write(std::string(kNetmail) + name, MessageBytes(header, text));
}

}  // namespace zelt
