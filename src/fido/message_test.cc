/*
 * Checks the stored message header both as raw bytes at fixed offsets and after decoding it again.
 * The raw checks matter because a wrong offset shared by encoder and decoder would survive a round
 * trip unnoticed. The other tests cover the edges of the text fields: full, too long, and with
 * leftover bytes behind the NUL.
 */
#include "fido/message.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

MsgHeader SampleHeader() {
  MsgHeader h;
  h.fromUserName = "Ivan Petrov";
  h.toUserName = "Sysop";
  h.subject = "C:\\OUT\\0000FFFF.MO0";
  h.dateTime = "08 Dec 95  12:34:56";
  h.origZone = 2;
  h.origNet = 5020;
  h.origNode = 52;
  h.destZone = 2;
  h.destNet = 5020;
  h.destNode = 1;
  h.attribute = 0x0211;
  return h;
}

uint16_t At16(const std::string& bytes, size_t offset) {
  // The low byte comes first. Going through uint8_t keeps bytes from 0x80 up from being
  // sign-extended: FE FF reads as 0xFFFE.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

TEST(MsgHeaderTest, EncodesEveryFieldAtItsOffset) {
  MsgHeader h;
  h.fromUserName = "From";
  h.toUserName = "To";
  h.subject = "Subj";
  h.dateTime = "01 Jan 96  00:00:00";
  // The numbers differ from field to field and in their two bytes, so swapped fields or swapped
  // bytes show up.
  h.timesRead = 0x0102;
  h.destNode = 0x0304;
  h.origNode = 0x0506;
  h.cost = 0x0708;
  h.origNet = 0x090A;
  h.destNet = 0x0B0C;
  h.destZone = 0x0D0E;
  h.origZone = 0x0F10;
  h.destPoint = 0x1112;
  // A negative value shows that the sign survives: -2 is stored as 0xFFFE and must come back as
  // -2.
  h.origPoint = -2;
  h.replyTo = 0x1516;
  h.attribute = 0x1718;
  h.nextReply = 0x191A;
  const auto raw = EncodeMsgHeader(h);
  const std::string b(raw.begin(), raw.end());
  ASSERT_EQ(b.size(), 190u);
  // The explicit length keeps the NUL in the expected string, so the end of the text is checked
  // too.
  EXPECT_EQ(b.substr(0, 5), std::string("From\0", 5));
  EXPECT_EQ(b.substr(36, 3), std::string("To\0", 3));
  EXPECT_EQ(b.substr(72, 5), std::string("Subj\0", 5));
  EXPECT_EQ(b.substr(144, 20), std::string("01 Jan 96  00:00:00\0", 20));
  const std::pair<size_t, uint16_t> words[] = {
      {164, 0x0102}, {166, 0x0304}, {168, 0x0506}, {170, 0x0708}, {172, 0x090A},
      {174, 0x0B0C}, {176, 0x0D0E}, {178, 0x0F10}, {180, 0x1112}, {182, 0xFFFE},
      {184, 0x1516}, {186, 0x1718}, {188, 0x191A}};
  for (const auto& [offset, value] : words) EXPECT_EQ(At16(b, offset), value) << offset;

  const MsgHeader back = DecodeMsgHeader(raw.data());
  EXPECT_EQ(back.fromUserName, "From");
  EXPECT_EQ(back.dateTime, h.dateTime);
  EXPECT_EQ(back.origPoint, -2);
  EXPECT_EQ(back.nextReply, 0x191A);
  EXPECT_EQ(back.Orig(), (FidoAddress{0x0F10, 0x090A, 0x0506, -2}));
  EXPECT_EQ(back.Dest(), (FidoAddress{0x0D0E, 0x0B0C, 0x0304, 0x1112}));
}

TEST(MsgHeaderTest, FullFieldsHaveNoNulAndLongerTextsAreCut) {
  MsgHeader h;
  h.fromUserName = std::string(40, 'F');
  h.toUserName = std::string(36, 'T');
  h.subject = std::string(72, 'S');
  h.dateTime = std::string(25, 'D');
  const auto raw = EncodeMsgHeader(h);
  EXPECT_EQ(raw[35], 'F');
  EXPECT_EQ(raw[36], 'T');
  EXPECT_EQ(raw[164], 0);  // the date text does not run into timesRead
  const MsgHeader back = DecodeMsgHeader(raw.data());
  EXPECT_EQ(back.fromUserName, std::string(36, 'F'));
  EXPECT_EQ(back.toUserName, std::string(36, 'T'));
  EXPECT_EQ(back.subject, std::string(72, 'S'));
  EXPECT_EQ(back.dateTime, std::string(20, 'D'));
}

TEST(MsgHeaderTest, OnlyTheTextUpToTheNulCounts) {
  auto raw = EncodeMsgHeader(SampleHeader());
  raw[12] = 'x';  // garbage behind "Ivan Petrov" and its NUL
  // The subject starts at 72 and has 19 characters, so its NUL is at 91 and byte 100 lies behind
  // it.
  raw[80 + 20] = 'y';
  const MsgHeader back = DecodeMsgHeader(raw.data());
  EXPECT_EQ(back.fromUserName, "Ivan Petrov");
  EXPECT_EQ(back.subject, "C:\\OUT\\0000FFFF.MO0");
}

}  // namespace
}  // namespace zelt
