// Stored netmail messages for tests, made with the header encoder.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"
#include "fido/message.h"

namespace zelt {

class NodeTree;

// The kludge mark as a text of its own, for writing kludges out: in a literal, the escape of
// 0x01 swallows a hex digit that follows it (the F of FMPT).
inline const std::string kMark(1, char{0x01});

// The node of the standard configuration.
inline constexpr FidoAddress kOurNode{2, 5020, 52, 0};

// A header from orig to dest with a fixed date; attribute as given.
MsgHeader NetmailHeader(const std::string& from, const std::string& to, const std::string& subject,
                        const FidoAddress& orig, const FidoAddress& dest, uint16_t attribute);
// A file attach sent by robot from our node to dest; extra bits join FileAttached.
MsgHeader AttachHeader(const std::string& robot, const std::string& subject,
                       const FidoAddress& dest, uint16_t extra = 0);
// The header's 190 bytes followed by text.
std::string MessageBytes(const MsgHeader& header, const std::string& text = "");
// The text without its MSGID line, which must stand in it once and read "MSGID: <origin>
// <serial>" with a serial of one to eight lower-case hex digits (a test failure otherwise);
// serial, when given, gets that serial.
std::string CutMsgid(const std::string& text, const std::string& origin,
                     std::string* serial = nullptr);
// Writes NETMAIL + name.
void WriteMessage(NodeTree& tree, const std::string& name, const MsgHeader& header,
                  const std::string& text = "");

}  // namespace zelt
