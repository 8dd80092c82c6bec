/*
 * Converts message headers between their fixed byte layout and MsgHeader, and carries what kludge
 * lines add to them. EncodeMsgHeader and DecodeMsgHeader must agree on each offset, and
 * AddressKludges writes the lines that ApplyKludge reads. LetterScan goes through message text to
 * find out whether it holds anything besides kludge lines.
 */
#include "fido/message.h"

#include <cstring>

#include "fido/byte_order.h"
#include "fido/packet.h"
#include "fido/text.h"

namespace zelt {

namespace {

// Longer text is cut to the width, and text that fills it gets no closing NUL. Shorter text leaves
// the rest as it was, so the caller must have zeroed the buffer.
void PutField(uint8_t* bytes, size_t offset, size_t width, const std::string& text) {
  const size_t length = std::min(text.size(), width);
  for (size_t i = 0; i < length; ++i) bytes[offset + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace

void ApplyKludge(const std::string& kludge, MsgHeader& header, MsgFlags& flags) {
  if (kludge.starts_with("INTL ")) {
    // Points in this line are not used: FMPT and TOPT carry them.
    const std::string rest = kludge.substr(5);
    // The destination comes first. Without a blank, substr takes the whole rest as the destination
    // and the origin stays as it was.
    const size_t blank = rest.find(' ');
    const FidoAddress dest = ParseAddress(rest.substr(0, blank));
    header.destZone = dest.zone;
    header.destNet = dest.net;
    header.destNode = dest.node;
    if (blank != std::string::npos) {
      const FidoAddress orig = ParseAddress(rest.substr(blank + 1));
      header.origZone = orig.zone;
      header.origNet = orig.net;
      header.origNode = orig.node;
    }
  } else if (kludge.starts_with("TOPT ")) {
    header.destPoint = ReadDecimal16(kludge, 5);
  } else if (kludge.starts_with("FMPT ")) {
    header.origPoint = ReadDecimal16(kludge, 5);
  } else if (kludge.starts_with("FLAGS ")) {
    size_t at = 6;
    // In "FLAGS DIR KFS" the first token runs from 6 to 9 and the next starts at 10. Double blanks
    // give an empty token that matches nothing, and flags are only set, never cleared.
    while (at < kludge.size()) {
      size_t end = kludge.find(' ', at);
      if (end == std::string::npos) end = kludge.size();
      const std::string_view token(kludge.data() + at, end - at);
      if (token == "DIR") flags.dir = true;
      if (token == "KFS") flags.kfs = true;
      if (token == "TFS") flags.tfs = true;
      at = end + 1;
    }
  }
}

std::array<uint8_t, kMsgHeaderSize> EncodeMsgHeader(const MsgHeader& h) {
  std::array<uint8_t, kMsgHeaderSize> b{};
  uint8_t* p = b.data();
  PutField(p, 0, kMsgNameWidth, h.fromUserName);
  PutField(p, 36, kMsgNameWidth, h.toUserName);
  PutField(p, 72, kMsgSubjectWidth, h.subject);
  PutField(p, 144, kMsgDateTimeWidth, h.dateTime);
  Put16(p, 164, h.timesRead);
  PutSigned16(p, 166, h.destNode);
  PutSigned16(p, 168, h.origNode);
  Put16(p, 170, h.cost);
  // The nets stand origin first, the nodes above destination first; DecodeMsgHeader follows the
  // same order.
  PutSigned16(p, 172, h.origNet);
  PutSigned16(p, 174, h.destNet);
  PutSigned16(p, 176, h.destZone);
  PutSigned16(p, 178, h.origZone);
  PutSigned16(p, 180, h.destPoint);
  PutSigned16(p, 182, h.origPoint);
  Put16(p, 184, h.replyTo);
  Put16(p, 186, h.attribute);
  Put16(p, 188, h.nextReply);
  return b;
}

MsgHeader DecodeMsgHeader(const uint8_t* p) {
  MsgHeader h;
  h.fromUserName = FieldText(p, kMsgNameWidth);
  h.toUserName = FieldText(p + 36, kMsgNameWidth);
  h.subject = FieldText(p + 72, kMsgSubjectWidth);
  h.dateTime = FieldText(p + 144, kMsgDateTimeWidth);
  h.timesRead = Get16(p, 164);
  h.destNode = GetSigned16(p, 166);
  h.origNode = GetSigned16(p, 168);
  h.cost = Get16(p, 170);
  h.origNet = GetSigned16(p, 172);
  h.destNet = GetSigned16(p, 174);
  h.destZone = GetSigned16(p, 176);
  h.origZone = GetSigned16(p, 178);
  h.destPoint = GetSigned16(p, 180);
  h.origPoint = GetSigned16(p, 182);
  h.replyTo = Get16(p, 184);
  h.attribute = Get16(p, 186);
  h.nextReply = Get16(p, 188);
  return h;
}

std::string AddressKludges(const FidoAddress& orig, const FidoAddress& dest) {
  // The mark stands apart: in a literal, the escape of 0x01 would swallow the F of FMPT.
  const std::string mark(1, '\x01');
  std::string lines =
      mark + "INTL " + FormatAddress(dest, false) + " " + FormatAddress(orig, false) + "\r";
  // Point 0 means the node itself and gets no line.
  if (dest.point != 0) lines += mark + "TOPT " + std::to_string(dest.point) + "\r";
  if (orig.point != 0) lines += mark + "FMPT " + std::to_string(orig.point) + "\r";
  return lines;
}

std::string MsgidKludge(const FidoAddress& orig, uint32_t serial) {
  // Here the escape can stay in the literal, because "M" is no hex digit. The serial is not
  // padded: 255 is written as "ff".
  return StringPrintf("\x01MSGID: %s %x\r", FormatAddress(orig, orig.point != 0).c_str(), serial);
}

PackedMessage PackedFromMessage(const MsgHeader& header) {
  PackedMessage message;
  message.orig = header.Orig();
  message.dest = header.Dest();
  // Only the file-attached bit is dropped; the other attribute bits pass unchanged.
  message.attribute = static_cast<uint16_t>(header.attribute & ~kAttrFileAttached);
  message.dateTime = header.dateTime;
  message.toUserName = header.toUserName;
  message.fromUserName = header.fromUserName;
  message.subject = header.subject;
  return message;
}

// state_ and done_ outlast the call, so text may come in pieces cut anywhere. "\x01PID x\rHi"
// skips to just after the CR and then stops at "H" with letter_ set.
void LetterScan::Feed(const char* at, const char* end) {
  while (at < end && !done_) {
    const char c = *at;
    if (c == '\0') {
      done_ = true;
      break;
    }
    if (state_ == State::kSkipLine) {
      const size_t left = static_cast<size_t>(end - at);
      // The NUL is looked for first so that a CR beyond the end of the text is not taken for this
      // line's end.
      const auto* nul = static_cast<const char*>(std::memchr(at, '\0', left));
      const size_t scan = nul != nullptr ? static_cast<size_t>(nul - at) : left;
      const auto* cr = static_cast<const char*>(std::memchr(at, '\r', scan));
      if (cr == nullptr) {
        // Either at now stands on the NUL, which the next round handles, or the piece is used up
        // and the next one goes on skipping.
        at += scan;
        continue;
      }
      at = cr + 1;
      state_ = State::kLineStart;
      continue;
    }
    // One LF after a CR belongs to the line end. A second one finds kAfterLineFeed and counts as
    // letter text.
    if (c == '\n' && state_ == State::kLineStart) {
      state_ = State::kAfterLineFeed;
      ++at;
      continue;
    }
    if (c == '\r') {
      state_ = State::kLineStart;
      ++at;
      continue;
    }
    // The first byte that is no line end and opens no kludge settles the answer, so the rest need
    // not be read.
    if (c != '\x01') {
      letter_ = done_ = true;
      break;
    }
    state_ = State::kSkipLine;
    ++at;
  }
}

bool TextHasLetter(const std::string& text) {
  LetterScan scan;
  scan.Feed(text.data(), text.data() + text.size());
  return scan.letter();
}

}  // namespace zelt
