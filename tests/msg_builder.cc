/*
 * Builds stored netmail for the tests: a header is filled, encoded, joined with its text and
 * written into a NodeTree's netmail directory. AttachHeader goes through NetmailHeader and
 * WriteMessage through MessageBytes, so a test can stop at the stage it needs. CutMsgid works on
 * finished text instead, taking out a line whose serial varies so that the rest can be compared
 * exactly.
 */
#include "msg_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "node_tree.h"

namespace zelt {

std::string CutMsgid(const std::string& text, const std::string& origin, std::string* serial) {
  const std::string tag = kMark + "MSGID: ";
  const size_t at = text.find(tag);
  // The second search starts one past the first hit, so a repeated line fails like a missing one.
  if (at == std::string::npos || text.find(tag, at + 1) != std::string::npos) {
    ADD_FAILURE() << "not one MSGID line in " << text;
    return text;
  }
  // Without a closing return, end is npos and the oversized length is cut at the end of the text.
  const size_t end = text.find('\r', at);
  const std::string value = text.substr(at + tag.size(), end - at - tag.size());
  // The min keeps substr from throwing on a value shorter than the origin. After "2:5020/52" (9
  // characters) the serial starts at index 10.
  const std::string serialText = value.substr(std::min(value.size(), origin.size() + 1));
  EXPECT_EQ(value.substr(0, origin.size() + 1), origin + " ") << value;
  EXPECT_TRUE(!serialText.empty() && serialText.size() <= 8 &&
              serialText.find_first_not_of("0123456789abcdef") == std::string::npos)
      << value;
  if (serial != nullptr) *serial = serialText;
  return text.substr(0, at) + (end == std::string::npos ? "" : text.substr(end + 1));
}

MsgHeader NetmailHeader(const std::string& from, const std::string& to, const std::string& subject,
                        const FidoAddress& orig, const FidoAddress& dest, uint16_t attribute) {
  MsgHeader header;
  header.fromUserName = from;
  header.toUserName = to;
  header.subject = subject;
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
  return NetmailHeader(robot, "Sysop", subject, kOurNode, dest,
                       static_cast<uint16_t>(kAttrFileAttached | extra));
}

std::string MessageBytes(const MsgHeader& header, const std::string& text) {
  const auto bytes = EncodeMsgHeader(header);
  return std::string(bytes.begin(), bytes.end()) + text;
}

void WriteMessage(NodeTree& tree, const std::string& name, const MsgHeader& header,
                  const std::string& text) {
  tree.Write(std::string(kNetmail) + name, MessageBytes(header, text));
}

}  // namespace zelt
