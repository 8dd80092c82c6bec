// Stored netmail messages: the 190-byte header, the kludges at the head of the text, and the
// packed message a stored one becomes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fido/address.h"

namespace zelt {

struct PackedMessage;

inline constexpr size_t kMsgHeaderSize = 190;
inline constexpr size_t kMsgNameWidth = 36;
inline constexpr size_t kMsgSubjectWidth = 72;
inline constexpr size_t kMsgDateTimeWidth = 20;
// What a message shorter than its header reads as when the host reports no error of its own
// (the DOS error "reached the end of the file").
inline constexpr int kErrorShortMessage = 38;
// The text window of the kludge scan.
inline constexpr size_t kMsgWindowSize = 2048;

inline constexpr uint16_t kAttrPrivate = 0x0001;
inline constexpr uint16_t kAttrSent = 0x0008;
inline constexpr uint16_t kAttrFileAttached = 0x0010;
inline constexpr uint16_t kAttrKillSent = 0x0080;
inline constexpr uint16_t kAttrLocal = 0x0100;
inline constexpr uint16_t kAttrHoldForPickup = 0x0200;

struct MsgHeader {
  // Text fields hold the text up to the field's first NUL (all of a full field).
  std::string fromUserName;  // 36 bytes at 0
  std::string toUserName;    // 36 bytes at 36
  std::string subject;       // 72 bytes at 72
  std::string dateTime;      // 20 bytes at 144
  uint16_t timesRead = 0;
  int16_t destNode = 0;
  int16_t origNode = 0;
  uint16_t cost = 0;
  int16_t origNet = 0;
  int16_t destNet = 0;
  int16_t destZone = 0;
  int16_t origZone = 0;
  int16_t destPoint = 0;
  int16_t origPoint = 0;
  uint16_t replyTo = 0;
  uint16_t attribute = 0;
  uint16_t nextReply = 0;

  FidoAddress Orig() const { return {origZone, origNet, origNode, origPoint}; }
  FidoAddress Dest() const { return {destZone, destNet, destNode, destPoint}; }
};

struct MsgFlags {
  bool dir = false;
  bool kfs = false;
  bool tfs = false;
};

// Text fields longer than their width are cut to it; shorter ones are padded with NULs.
std::array<uint8_t, kMsgHeaderSize> EncodeMsgHeader(const MsgHeader& header);
MsgHeader DecodeMsgHeader(const uint8_t* bytes);  // kMsgHeaderSize bytes

// One kludge line of the head of a text, upper case and without its \x01: INTL, TOPT, FMPT
// and FLAGS fill the header and the flags, every other one changes nothing.
void ApplyKludge(const std::string& kludge, MsgHeader& header, MsgFlags& flags);

// The INTL line ("\x01INTL " destination, blank, origin, both without points, "\r"), then a
// TOPT and an FMPT line where a point stands on that side: how a netmail of ours names both
// ends, so that a tosser routes it by its zones.
std::string AddressKludges(const FidoAddress& orig, const FidoAddress& dest);
// The MSGID line of a netmail of ours ("\x01MSGID: " origin, its point only where it has one,
// blank, serial in lower-case hex, "\r"): one form for the robot's replies and the notices.
std::string MsgidKludge(const FidoAddress& orig, uint32_t serial);

// The packed message a stored message becomes: its addresses, its attribute without
// FileAttached, its date text and names, and its own subject.
PackedMessage PackedFromMessage(const MsgHeader& header);

// Whether a message's text holds a letter: a line that is neither empty nor a kludge, before
// the text's first NUL. Fed the text piece by piece, it is done as soon as it knows.
class LetterScan {
 public:
  // Looks at the next piece of the text; a line is judged by its first byte (after a line feed
  // that follows the CR before it), the rest of a line, however long, is only skipped to its CR.
  void Feed(const char* at, const char* end);
  // A letter line or the text's NUL was seen: the rest of the text changes nothing.
  bool done() const { return done_; }
  bool letter() const { return letter_; }

 private:
  enum class State { kLineStart, kAfterLineFeed, kSkipLine } state_ = State::kLineStart;
  bool done_ = false;
  bool letter_ = false;
};

// LetterScan over a whole text.
bool TextHasLetter(const std::string& text);

}  // namespace zelt
