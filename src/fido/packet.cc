/*
 * Converts packets and their messages between structures and bytes, and supplies the parts of a
 * new message: header values, date text, VIA line and text source. A packet is a 58-byte header,
 * then messages of a 34-byte header and four NUL-ended texts, then a zero word. ParsePacket
 * decodes the header and calls DecodePacketMessage until it reports something other than a
 * message, with the offset at carrying the position from call to call. Encoders and decoders spell
 * out the same offsets separately, so a layout change must touch both.
 */
#include "fido/packet.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fido/byte_order.h"
#include "fido/day_number.h"
#include "fido/text.h"

namespace zelt {

void AppendText(std::string& out, const std::string& text) {
  // Only the text up to a NUL is the text; a NUL inside would end the field early.
  out.append(text.data(), strnlen(text.data(), text.size()));
  // Written for an empty text too, because the reader finds the next text only by counting NULs.
  out.push_back('\0');
}

std::array<uint8_t, kPacketHeaderSize> EncodePacketHeader(const PacketHeader& h) {
  // Starts zeroed, though the fields below cover all 58 bytes, so decoding a header and encoding
  // it again gives the same bytes.
  std::array<uint8_t, kPacketHeaderSize> b{};
  uint8_t* p = b.data();
  PutSigned16(p, 0, h.origNode);
  PutSigned16(p, 2, h.destNode);
  Put16(p, 4, h.year);
  Put16(p, 6, h.month);
  Put16(p, 8, h.day);
  Put16(p, 10, h.hour);
  Put16(p, 12, h.minute);
  Put16(p, 14, h.second);
  Put16(p, 16, h.baud);
  Put16(p, 18, h.packetType);
  PutSigned16(p, 20, h.origNet);
  PutSigned16(p, 22, h.destNet);
  b[24] = h.productCode;
  b[25] = h.revision;
  // Eight raw bytes at 26 to 33 with no terminator, so a password of eight characters fills the
  // field.
  for (size_t i = 0; i < h.password.size(); ++i) b[26 + i] = h.password[i];
  PutSigned16(p, 34, h.qOrigZone);
  PutSigned16(p, 36, h.qDestZone);
  Put16(p, 38, h.auxNet);
  Put16(p, 40, h.capabilityCopy);
  b[42] = h.productCodeHigh;
  b[43] = h.minorRevision;
  Put16(p, 44, h.capability);
  PutSigned16(p, 46, h.origZone);
  PutSigned16(p, 48, h.destZone);
  PutSigned16(p, 50, h.origPoint);
  PutSigned16(p, 52, h.destPoint);
  // The low half goes first: 0x11223344 is stored as 0x3344 at 54 and 0x1122 at 56.
  Put16(p, 54, static_cast<uint16_t>(h.productData & 0xFFFFu));
  Put16(p, 56, static_cast<uint16_t>(h.productData >> 16));
  return b;
}

// Reads 58 bytes without checking a length or judging a value; the caller must have that many, as
// ParsePacket makes sure of.
PacketHeader DecodePacketHeader(const uint8_t* p) {
  PacketHeader h;
  h.origNode = GetSigned16(p, 0);
  h.destNode = GetSigned16(p, 2);
  h.year = Get16(p, 4);
  h.month = Get16(p, 6);
  h.day = Get16(p, 8);
  h.hour = Get16(p, 10);
  h.minute = Get16(p, 12);
  h.second = Get16(p, 14);
  h.baud = Get16(p, 16);
  h.packetType = Get16(p, 18);
  h.origNet = GetSigned16(p, 20);
  h.destNet = GetSigned16(p, 22);
  h.productCode = p[24];
  h.revision = p[25];
  for (size_t i = 0; i < h.password.size(); ++i) h.password[i] = p[26 + i];
  h.qOrigZone = GetSigned16(p, 34);
  h.qDestZone = GetSigned16(p, 36);
  h.auxNet = Get16(p, 38);
  h.capabilityCopy = Get16(p, 40);
  h.productCodeHigh = p[42];
  h.minorRevision = p[43];
  h.capability = Get16(p, 44);
  h.origZone = GetSigned16(p, 46);
  h.destZone = GetSigned16(p, 48);
  h.origPoint = GetSigned16(p, 50);
  h.destPoint = GetSigned16(p, 52);
  // The high half is widened before the shift, since a uint16_t would be promoted to a signed int
  // and its top bit shifted into the sign.
  h.productData = static_cast<uint32_t>(Get16(p, 54)) | (static_cast<uint32_t>(Get16(p, 56)) << 16);
  return h;
}

std::array<uint8_t, kPackedHeaderSize> EncodePackedHeader(const PackedHeader& h) {
  std::array<uint8_t, kPackedHeaderSize> b{};
  uint8_t* p = b.data();
  Put16(p, 0, h.messageType);
  PutSigned16(p, 2, h.origNode);
  PutSigned16(p, 4, h.destNode);
  PutSigned16(p, 6, h.origNet);
  PutSigned16(p, 8, h.destNet);
  Put16(p, 10, h.attribute);
  Put16(p, 12, h.cost);
  // The date field is the last 20 bytes of the header. The usual 19 characters leave a NUL behind
  // them, a text of 20 fills the field without one, and a longer text is cut.
  const size_t length = std::min(h.dateTime.size(), kPackedDateTimeSize);
  for (size_t i = 0; i < length; ++i) b[14 + i] = static_cast<uint8_t>(h.dateTime[i]);
  return b;
}

PackedHeader DecodePackedHeader(const uint8_t* p) {
  PackedHeader h;
  h.messageType = Get16(p, 0);
  h.origNode = GetSigned16(p, 2);
  h.destNode = GetSigned16(p, 4);
  h.origNet = GetSigned16(p, 6);
  h.destNet = GetSigned16(p, 8);
  h.attribute = Get16(p, 10);
  h.cost = Get16(p, 12);
  const uint8_t* text = p + 14;
  // The length limit comes before the byte test, so a full field without a NUL does not lead the
  // scan past the header.
  size_t length = 0;
  while (length < kPackedDateTimeSize && text[length] != 0) ++length;
  h.dateTime.assign(text, text + length);
  return h;
}

PacketHeader NewPacketHeader(const FidoAddress& orig, const FidoAddress& dest, const HostDate& date,
                             const HostTime& time) {
  PacketHeader h;
  h.origNode = orig.node;
  h.destNode = dest.node;
  h.year = static_cast<uint16_t>(date.year);
  // The clock counts months from 1 and the packet from 0, so December goes in as 11.
  h.month = static_cast<uint16_t>(date.month - 1);
  h.day = static_cast<uint16_t>(date.day);
  h.hour = static_cast<uint16_t>(time.hour);
  h.minute = static_cast<uint16_t>(time.minute);
  h.second = static_cast<uint16_t>(time.second);
  h.baud = kPacketBaud;
  h.packetType = kPacketType;
  h.origNet = orig.net;
  h.destNet = dest.net;
  h.productCode = kProductCode;
  h.revision = kPacketRevision;
  // The zones go into both zone pairs of the header, so a reader that knows only one of them still
  // finds them.
  h.qOrigZone = orig.zone;
  h.qDestZone = dest.zone;
  h.origZone = orig.zone;
  h.destZone = dest.zone;
  h.origPoint = orig.point;
  h.destPoint = dest.point;
  return h;
}

std::string ViaLine(Flavour flavour) {
  return std::string("\x01VIA: ZELT for ") + PlatformWord(flavour) + ".\r";
}

PacketClock CurrentClock(Host& host) {
  PacketClock clock;
  clock.date = host.Today();
  clock.time = host.Now();
  return clock;
}

std::string DateTimeText(const PacketClock& clock) {
  return MessageDateTimeText(clock.date, clock.time);
}

TextSource StringTextSource(const std::string& text) {
  // The source owns a copy of the text and its own position, so it can outlive the argument.
  // "abcde" read with a size of 2 gives 2, 2, 1 and then 0 on each further call. The size must not
  // be negative, as it is cast to an unsigned type.
  return [text, at = size_t{0}](char* buffer, int32_t size) mutable -> int32_t {
    const size_t count = std::min(text.size() - at, static_cast<size_t>(size));
    std::memcpy(buffer, text.data() + at, count);
    at += count;
    return static_cast<int32_t>(count);
  };
}

namespace {

// One NUL-ended text from at; false when the bytes end before its NUL (out then holds what
// was there).
bool DecodeText(std::string_view bytes, size_t& at, std::string& out) {
  // An offset equal to the size is allowed: nothing is found, the text comes out empty and the
  // result is false. This happens when the bytes end right behind a packed header.
  const size_t nul = bytes.find('\0', at);
  out.assign(bytes.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
  at = nul == std::string_view::npos ? bytes.size() : nul + 1;
  return nul != std::string_view::npos;
}

}  // namespace

PacketRead DecodePacketMessage(std::string_view bytes, size_t& at, PacketMessage& message) {
  message = PacketMessage{};
  // The offset must not lie past the end, or this unsigned difference wraps around to a huge
  // count.
  const size_t left = bytes.size() - at;
  if (left == 0) return PacketRead::kNoEndMarker;
  // A cut message takes the rest of the bytes.
  const auto cut = [&] {
    at = bytes.size();
    return PacketRead::kTruncated;
  };
  if (left < 2) return cut();
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
  // Tested before the 34-byte check, because the end marker is only two bytes long. Any other word
  // is taken as the start of a message and kept as its type.
  if (Get16(raw, 0) == 0) {
    at += 2;
    return PacketRead::kEnd;
  }
  if (left < kPackedHeaderSize) return cut();
  message.header = DecodePackedHeader(raw);
  size_t next = at + kPackedHeaderSize;
  // The order is that of the bytes, and the chain stops at the first text without a NUL: that text
  // keeps what was there and the ones behind it stay empty.
  if (!DecodeText(bytes, next, message.toUserName) ||
      !DecodeText(bytes, next, message.fromUserName) || !DecodeText(bytes, next, message.subject) ||
      !DecodeText(bytes, next, message.text)) {
    return cut();
  }
  at = next;
  return PacketRead::kMessage;
}

std::string EncodePacketMessage(const PacketMessage& message) {
  // The message type must not be 0, the default of PackedHeader, or the reader takes the message
  // for the end marker.
  const auto header = EncodePackedHeader(message.header);
  std::string out(header.begin(), header.end());
  AppendText(out, message.toUserName);
  AppendText(out, message.fromUserName);
  AppendText(out, message.subject);
  AppendText(out, message.text);
  return out;
}

PacketContents ParsePacket(const std::string& bytes) {
  PacketContents contents;
  contents.hasHeader = bytes.size() >= kPacketHeaderSize;
  if (!contents.hasHeader) {
    // No bytes at all count as a missing header, but not as a cut one.
    contents.truncated = !bytes.empty();
    return contents;
  }
  contents.header = DecodePacketHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
  size_t at = kPacketHeaderSize;
  // The loop ends because a whole message moves the offset by at least 38 bytes, 34 of header and
  // four NULs, and each other result breaks out. Bytes behind an end marker are not looked at.
  for (;;) {
    PacketMessage message;
    const PacketRead result = DecodePacketMessage(bytes, at, message);
    if (result == PacketRead::kMessage) {
      contents.messages.push_back(std::move(message));
      continue;
    }
    contents.truncated = result == PacketRead::kTruncated;
    contents.endMarker = result == PacketRead::kEnd;
    break;
  }
  return contents;
}

}  // namespace zelt
