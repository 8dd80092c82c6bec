/*
 * Runs the plan and its apply on packets written to a NodeTree, then compares the file left
 * behind, byte for byte, with a packet encoded from the messages that should remain. The same
 * helpers build the input and the expected bytes, so a difference points at the rewrite. Beside
 * the packet, the tests look at messagesOldKilled, the log and the scratch path in TMP. The
 * counter lives in the fixture's context and adds up over the calls of one test.
 */
#include "kill/kill_old_messages.h"

#include <gtest/gtest.h>

#include "fido/packet.h"
#include "node_tree.h"

namespace zelt {
namespace {

constexpr const char* kPacket = "C:\\FIDO\\BOXES\\024SS001.00\\58zelt58.pkt";
constexpr const char* kScratch = "C:\\FIDO\\TMP\\58zelt58.pkt";

PacketMessage Message(const std::string& dateTime, const std::string& subject,
                      size_t textSize = 10) {
  PacketMessage m;
  m.header.messageType = 2;
  m.header.origNode = 52;
  m.header.destNode = 1;
  m.header.origNet = 5020;
  m.header.destNet = 5020;
  m.header.attribute = 0x0101;
  m.header.dateTime = dateTime;
  m.toUserName = "Ivan Petrov";
  m.fromUserName = "Tosser";
  m.subject = subject;
  // The \x escape takes in every hex digit that follows, and ends after 01 only because V is not
  // one.
  m.text = "\x01VIA: ZELT for DOS.\r" + std::string(textSize, 'T') + "\r";
  return m;
}

std::string Header() {
  // From 2:5020/52 to 2:5020/1.3; the second address is the one expected in the log line.
  const PacketHeader h =
      NewPacketHeader({2, 5020, 52, 0}, {2, 5020, 1, 3}, {20, 12, 2026, 0}, {10, 0, 0, 0});
  const auto bytes = EncodePacketHeader(h);
  return std::string(bytes.begin(), bytes.end());
}

std::string Packet(const std::vector<PacketMessage>& messages, bool endMarker = true) {
  std::string bytes = Header();
  for (const PacketMessage& m : messages) bytes += EncodePacketMessage(m);
  // The count form is needed: a literal of two zeros would append nothing, as its length ends at
  // the first zero.
  if (endMarker) bytes += std::string(2, '\0');
  return bytes;
}

using Texts = std::vector<std::string>;

// The plan and its apply with nothing between them, as for a packet no list line names.
void DropOldMessages(RunContext& ctx, const std::string& packetPath, int16_t keepDays) {
  // The plan is an argument of the apply, so it is complete before the apply starts.
  ApplyOldMessages(ctx, packetPath, PlanOldMessages(ctx, packetPath, keepDays));
}

class OldMessagesTest : public ::testing::Test {
 protected:
  OldMessagesTest() {
    tree.WriteConfig("FULLLOG\r\n");
    ctx = tree.Context();
  }
  NodeTree tree;
  // Made from tree and declared after it, so it is destroyed first.
  std::unique_ptr<RunContext> ctx;
};

TEST_F(OldMessagesTest, DropsTheOldMessagesAndKeepsTheOthersWhole) {
  const PacketMessage today = Message("22 Dec 26  11:00:00", "today");
  // The edge of the keep time: counted from the 22nd, the 12th is 10 days old and stays, while the
  // 11th, at 11 days, goes.
  const PacketMessage edge = Message("12 Dec 26  11:00:00", "ten days");
  const PacketMessage big = Message("20 Dec 26  11:00:00", "big", 3000);
  // The weekday in front breaks the stored form, so this message has no age to judge by and stays.
  const PacketMessage undated = Message("Tue 22 Dec 26 11:00", "undated");
  // A date after today is no age: the clock stands behind it.
  const PacketMessage later = Message("01 Jan 27  11:00:00", "after today");
  tree.Write(kPacket, Packet({Message("01 Dec 26  11:00:00", "old"), today, edge,
                              Message("11 Dec 26  11:00:00", "eleven days"), big, undated, later}));

  DropOldMessages(*ctx, kPacket, 10);

  EXPECT_EQ(tree.Read(kPacket), Packet({today, edge, big, undated, later}));
  EXPECT_EQ(ctx->counters.messagesOldKilled, 2);
  EXPECT_EQ(tree.LogText(), "# ##:##:##  Delete old messages to 2:5020/1.3\r\n");
  EXPECT_FALSE(tree.Exists(kScratch));
}

TEST_F(OldMessagesTest, APacketOfOldMessagesOnlyIsDeletedAndOneWithNoneStaysAsItIs) {
  tree.Write(kPacket,
             Packet({Message("01 Dec 26  11:00:00", "a"), Message("01 Nov 26  11:00:00", "b")}));
  DropOldMessages(*ctx, kPacket, 5);
  EXPECT_FALSE(tree.Exists(kPacket));
  EXPECT_EQ(ctx->counters.messagesOldKilled, 2);

  // The bytes behind the end marker make this file differ from any freshly encoded packet, so
  // reading them back shows that it was not rewritten.
  const std::string fresh = Packet({Message("21 Dec 26  11:00:00", "a")}) + "after the end";
  tree.Write(kPacket, fresh);
  DropOldMessages(*ctx, kPacket, 5);
  EXPECT_EQ(tree.Read(kPacket), fresh);
  // Still the 2 from the first packet: the counter is not reset between the two halves.
  EXPECT_EQ(ctx->counters.messagesOldKilled, 2);
  EXPECT_FALSE(tree.Exists(kScratch));
}

TEST_F(OldMessagesTest, APacketCutOffAnywhereKeepsEveryWholeMessageBeforeTheCut) {
  const PacketMessage first = Message("21 Dec 26  11:00:00", "first");
  const PacketMessage old = Message("01 Dec 26  11:00:00", "old");
  const PacketMessage big = Message("20 Dec 26  11:00:00", "big", 3000);
  const std::string whole = Packet({first, old, big});
  // The packet header takes 58 bytes, so the first message starts there.
  const size_t firstEnd = 58 + EncodePacketMessage(first).size();
  const size_t oldEnd = firstEnd + EncodePacketMessage(old).size();
  const size_t bigEnd = whole.size() - 2;
  // A message cut off is one whose writing never finished: its letter is still at its source.
  struct Case {
    const char* name;
    size_t length;
    bool exists;
    Texts subjects;
  };
  // A message opens with 34 fixed bytes, 14 of numbers and 20 of date text with its zero, so 58 +
  // 34 + 3 falls inside "Ivan Petrov". In the big message the two names and the subject, each with
  // its zero, take 12 + 7 + 4 = 23 bytes, which puts oldEnd + 34 + 23 + 1000 a thousand bytes into
  // the text.
  const Case cases[] = {
      {"inside the packet header", 30, true, {}},
      {"the packet header alone", 58, false, {}},
      {"inside the first header", 70, false, {}},
      {"inside the first addressee", 58 + 34 + 3, false, {}},
      {"inside the old message", firstEnd + 40, true, {"first"}},
      {"inside the big header", oldEnd + 20, true, {"first"}},
      {"inside the big text", oldEnd + 34 + 23 + 1000, true, {"first"}},
      {"before the end marker", bigEnd, true, {"first", "big"}},
      {"inside the end marker", bigEnd + 1, true, {"first", "big"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.Write(kPacket, whole.substr(0, c.length));
    ctx->counters.messagesOldKilled = 0;
    DropOldMessages(*ctx, kPacket, 10);
    ASSERT_EQ(tree.Exists(kPacket), c.exists);
    if (!c.exists) continue;
    // Without a whole packet header nothing is changed. From 58 bytes on the header is whole, and
    // a packet with no whole message behind it is deleted.
    if (c.length < 58) {
      EXPECT_EQ(tree.Read(kPacket), whole.substr(0, c.length));
      continue;
    }
    std::vector<PacketMessage> kept = {first};
    if (c.subjects.size() == 2) kept.push_back(big);
    // The expected packet has its end marker again, though each of these cuts removed at least
    // part of it.
    EXPECT_EQ(tree.Read(kPacket), Packet(kept));
    // The old message counts as killed only when it was whole; cut at firstEnd + 40 it is dropped
    // as unfinished, and the count stays 0.
    EXPECT_EQ(ctx->counters.messagesOldKilled, c.length >= oldEnd ? 1 : 0);
  }
  // The log gathers the lines of all cases, so this asks only that the line appears at least once.
  EXPECT_NE(tree.LogText().find(std::string("# ##:##:##  Box packet ") + kPacket +
                                " was cut off: its end mended\r\n"),
            std::string::npos);
}

TEST_F(OldMessagesTest, AnyFailureLeavesThePacketAsItWas) {
  const std::string packet =
      Packet({Message("01 Dec 26  11:00:00", "old", 3000), Message("21 Dec 26  11:00:00", "new")});
  struct Case {
    const char* name;
    HostOp op;
    const char* path;
    int skip;
  };
  const Case cases[] = {
      {"packet open", HostOp::kOpen, "BOXES", 0},
      {"scratch create", HostOp::kOpen, "TMP", 0},
      {"first read", HostOp::kRead, "BOXES", 0},
      {"read after the first block", HostOp::kRead, "BOXES", 1},
      {"scratch write", HostOp::kWrite, "TMP", 0},
      {"move into the box", HostOp::kRename, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.Write(kPacket, packet);
    // Drops the failure set for the case before, so that each case meets only its own.
    tree.host.ClearFailures();
    tree.host.Fail(c.op, dos_error::kAccessDenied, c.path, c.skip);
    DropOldMessages(*ctx, kPacket, 10);
    EXPECT_EQ(tree.Read(kPacket), packet);
    EXPECT_EQ(ctx->counters.messagesOldKilled, 0);
    EXPECT_FALSE(tree.Exists(kScratch));
  }
}

TEST(MessageDateTest, OnlyTheStoredFormIsADate) {
  // Nine characters are enough, the day may be padded with a space, and it is not checked against
  // the month's length: "31 Nov 99" passes.
  for (const char* text : {"08 Dec 95  12:00:00", " 8 Jan 26  00:00:00", "31 Nov 99"}) {
    EXPECT_TRUE(IsMessageDate(text)) << text;
  }
  for (const char* text :
       {"", "08 Dec 9", "00 Dec 95  12:00:00", "32 Dec 95  12:00:00", "08 dec 95  12:00:00",
        "Tue 08 Dec 95 12:00", "08-Dec-95 12:00:00", "08 Dec X5  12:00:00"}) {
    EXPECT_FALSE(IsMessageDate(text)) << text;
  }
}

}  // namespace
}  // namespace zelt
