/*
 * Pins the packet format byte by byte and then its behaviour on incomplete input. The header tests
 * compare encoded bytes with literal offsets instead of only decoding them again, since an encoder
 * and a decoder that share a wrong offset would still agree with each other. The last test builds
 * a packet from the encoders and parses it at every possible length, then steps through a cut one
 * by hand.
 */
#include "fido/packet.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

uint16_t At16(const std::string& bytes, size_t offset) {
  // Low byte first: 0xEA then 0x07 gives 0x07EA, which is 2026. The casts to uint8_t keep a char
  // above 0x7F from spreading its sign over the high byte.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

TEST(PacketHeaderTest, EncodesEveryFieldAtItsOffset) {
  PacketHeader h;
  // The values differ from field to field, so two swapped fields show up in the bytes.
  h.origNode = 1;
  h.destNode = 2;
  h.year = 2026;
  h.month = 3;
  h.day = 4;
  h.hour = 5;
  h.minute = 6;
  h.second = 7;
  h.baud = 8;
  h.packetType = 9;
  h.origNet = 10;
  h.destNet = 11;
  h.productCode = 12;
  h.revision = 13;
  // The X behind the NULs shows that the password is copied as eight raw bytes, not as text that
  // ends at a NUL.
  h.password = {'P', 'A', 'S', 'S', 0, 0, 0, 'X'};
  h.qOrigZone = 14;
  h.qDestZone = 15;
  h.auxNet = 16;
  h.capabilityCopy = 17;
  h.productCodeHigh = 18;
  h.minorRevision = 19;
  h.capability = 20;
  h.origZone = 21;
  h.destZone = 22;
  h.origPoint = 23;
  // A negative value must come out as its two's complement word, 0xFFFF at offset 52.
  h.destPoint = -1;
  h.productData = 0x11223344;
  const auto raw = EncodePacketHeader(h);
  const std::string b(raw.begin(), raw.end());
  const std::pair<size_t, uint16_t> words[] = {
      {0, 1},   {2, 2},   {4, 2026}, {6, 3},   {8, 4},       {10, 5},      {12, 6},     {14, 7},
      {16, 8},  {18, 9},  {20, 10},  {22, 11}, {34, 14},     {36, 15},     {38, 16},    {40, 17},
      {44, 20}, {46, 21}, {48, 22},  {50, 23}, {52, 0xFFFF}, {54, 0x3344}, {56, 0x1122}};
  for (const auto& [offset, value] : words) EXPECT_EQ(At16(b, offset), value) << offset;
  EXPECT_EQ(raw[24], 12);
  EXPECT_EQ(raw[25], 13);
  // The explicit length keeps the NULs inside the literal, which would otherwise end the string
  // after PASS.
  EXPECT_EQ(b.substr(26, 8), std::string("PASS\0\0\0X", 8));
  EXPECT_EQ(raw[42], 18);
  EXPECT_EQ(raw[43], 19);

  // Comparing the bytes again covers all fields at once, because the encoder writes each byte of
  // the header from one of them.
  const PacketHeader back = DecodePacketHeader(raw.data());
  EXPECT_EQ(EncodePacketHeader(back), raw);
}

TEST(PacketHeaderTest, NewHeader) {
  const FidoAddress orig{2, 5020, 52, 3};
  const FidoAddress dest{1, 234, 56, 7};
  // The last number of the date and of the time does not reach the packet header.
  PacketHeader h = NewPacketHeader(orig, dest, {31, 1, 1996, 3}, {23, 59, 58, 99});
  EXPECT_EQ(h.month, 0);  // January
  EXPECT_EQ(h.year, 1996);
  EXPECT_EQ(h.day, 31);
  EXPECT_EQ(h.hour, 23);
  EXPECT_EQ(h.second, 58);
  EXPECT_EQ(NewPacketHeader(orig, dest, {1, 12, 2026, 2}, {}).month, 11);
  const auto raw = EncodePacketHeader(h);
  // Zones twice, points, the fixed values; everything else zero.
  std::array<uint8_t, kPacketHeaderSize> expected{};
  const std::pair<size_t, uint16_t> words[] = {
      {0, 52}, {2, 56},    {4, 1996}, {6, 0},  {8, 31}, {10, 23}, {12, 59}, {14, 58}, {16, 2400},
      {18, 2}, {20, 5020}, {22, 234}, {34, 2}, {36, 1}, {46, 2},  {48, 1},  {50, 3},  {52, 7}};
  for (const auto& [offset, value] : words) {
    expected[offset] = static_cast<uint8_t>(value & 0xFF);
    expected[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  expected[24] = kProductCode;
  expected[25] = 1;
  // Comparing whole arrays also proves that the password, the capability words and the product
  // data stay zero.
  EXPECT_EQ(raw, expected);
}

TEST(PackedHeaderTest, RoundTrip) {
  PackedHeader h;
  h.messageType = 2;
  h.origNode = 52;
  h.destNode = -3;
  h.origNet = 5020;
  h.destNet = 234;
  h.attribute = 0x0181;
  h.cost = 9;
  h.dateTime = "22 Dec 26  12:00:00";
  const auto raw = EncodePackedHeader(h);
  const std::string b(raw.begin(), raw.end());
  EXPECT_EQ(At16(b, 0), 2);
  EXPECT_EQ(At16(b, 2), 52);
  // -3 as a 16-bit two's complement word.
  EXPECT_EQ(At16(b, 4), 0xFFFD);
  EXPECT_EQ(At16(b, 6), 5020);
  EXPECT_EQ(At16(b, 8), 234);
  EXPECT_EQ(At16(b, 10), 0x0181);
  EXPECT_EQ(At16(b, 12), 9);
  // 19 characters and one NUL fill the 20-byte field at the end of the header exactly.
  EXPECT_EQ(b.substr(14), std::string("22 Dec 26  12:00:00\0", 20));
  const PackedHeader back = DecodePackedHeader(raw.data());
  EXPECT_EQ(back.destNode, -3);
  EXPECT_EQ(back.dateTime, h.dateTime);
  // A full 20-byte date has no NUL and is kept whole; a longer one is cut.
  h.dateTime = std::string(25, 'D');
  EXPECT_EQ(DecodePackedHeader(EncodePackedHeader(h).data()).dateTime, std::string(20, 'D'));
}

TEST(PacketTextTest, ViaLineAndDateText) {
  EXPECT_EQ(ViaLine(Flavour::kDos), "\x01VIA: ZELT for DOS.\r");
  EXPECT_EQ(ViaLine(Flavour::kDos).size(), 20u);
  EXPECT_EQ(ViaLine(Flavour::kOs2), "\x01VIA: ZELT for OS/2.\r");
  EXPECT_EQ(ViaLine(Flavour::kOs2).size(), 21u);
  // March is month 3 in the clock here, while a packet header made from the same clock would hold
  // 2.
  EXPECT_EQ(DateTimeText({{5, 3, 1996, 2}, {7, 8, 9, 0}}), "05 Mar 96  07:08:09");
}

TEST(PacketCodecTest, CutAnywhere) {
  // Built by hand: a header and two messages, the last text without its NUL.
  PacketHeader ph = NewPacketHeader({2, 1, 1, 0}, {2, 2, 2, 0}, {}, {});
  const auto rawHeader = EncodePacketHeader(ph);
  PacketMessage m;
  m.header.messageType = 2;
  m.header.dateTime = "01 Jan 96  00:00:00";
  m.toUserName = "To";
  m.fromUserName = "From";
  m.subject = "Subject";
  m.text = "Text\r";
  // 34 bytes of header and texts of 3, 5, 8 and 6 bytes with their NULs make 56, so the whole is
  // 170 bytes long.
  const std::string one = EncodePacketMessage(m);
  const std::string whole = std::string(rawHeader.begin(), rawHeader.end()) + one + one;
  for (size_t length = 0; length <= whole.size(); ++length) {
    const PacketContents p = ParsePacket(whole.substr(0, length));
    EXPECT_EQ(p.hasHeader, length >= 58) << length;
    const size_t expected = length >= 58 + 2 * one.size() ? 2 : length >= 58 + one.size() ? 1 : 0;
    EXPECT_EQ(p.messages.size(), expected) << length;
    EXPECT_FALSE(p.endMarker) << length;
    // Only at 58, 114 and 170 bytes does the packet stop between messages; there it lacks its end
    // marker but is not truncated. An empty input is not truncated either, while 1 to 57 bytes are
    // a cut header.
    const bool between = length == 58 || length == 58 + one.size() || length == 58 + 2 * one.size();
    EXPECT_EQ(p.truncated, length > 0 && !between) << length;
  }
  // Two zero bytes are the end marker, the one thing the packet lacked.
  const PacketContents full = ParsePacket(whole + std::string(2, '\0'));
  EXPECT_TRUE(full.endMarker);
  EXPECT_EQ(full.messages.size(), 2u);
  EXPECT_EQ(full.messages[1].subject, "Subject");

  // A packet whose last text has no NUL: the message stands cut off, nothing more is read.
  const std::string cut = whole.substr(0, whole.size() - 1);
  // Decoding starts behind the packet header, which DecodePacketMessage does not read itself.
  size_t at = kPacketHeaderSize;
  PacketMessage read;
  ASSERT_EQ(DecodePacketMessage(cut, at, read), PacketRead::kMessage);
  EXPECT_EQ(at, kPacketHeaderSize + one.size());
  ASSERT_EQ(DecodePacketMessage(cut, at, read), PacketRead::kTruncated);
  EXPECT_EQ(read.subject, "Subject");
  EXPECT_EQ(read.text, "Text\r");
  // The truncated read moved the offset to the end of the bytes, so a further call finds nothing
  // left and does not report the same message twice.
  EXPECT_EQ(DecodePacketMessage(cut, at, read), PacketRead::kNoEndMarker);
}

}  // namespace
}  // namespace zelt
