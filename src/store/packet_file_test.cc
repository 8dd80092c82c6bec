/*
 * Checks that appended letters land in a packet byte for byte, and that the packet still parses
 * after cut tails, failed reads, short writes and stops. The tests append through AppendToPacket
 * to one path in the fixture's directory tree, then compare the raw bytes or the messages parsed
 * from them. The host under the tree counts calls and can be told to fail, which lets a test check
 * how an append got its result. Where no RunFiles is passed from one append to the next, an
 * existing packet is walked from its header to find the place to write.
 */
#include "store/packet_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "node_tree.h"
#include "store/run_files.h"

namespace zelt {
namespace {

const std::string kPkt = std::string(kBoxes) + "TEST.PKT";

PackedMessage Letter(const std::string& to, const std::string& from, const std::string& subject) {
  PackedMessage m;
  // The order is zone, net, node, point. No number occurs in both addresses, so a field taken from
  // the wrong one shows up in a comparison. The clock and the packet password stay unset: a new
  // packet then takes the host's clock and a password field of zeros.
  m.orig = {2, 5020, 52, 3};
  m.dest = {1, 234, 56, 7};
  m.attribute = 0x0181;
  m.dateTime = "22 Dec 26  12:00:00";
  m.toUserName = to;
  m.fromUserName = from;
  m.subject = subject;
  return m;
}

// The configuration has to be written before the context is made from the tree. ctx works through
// tree.host, so it is declared after tree and is destroyed before it.
class AppendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    ctx = tree.Context();
  }
  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(AppendTest, OneByteTextTakesItsExactSize) {
  ASSERT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "C"), StringTextSource("T")), 0);
  const std::string bytes = tree.Read(kPkt);
  ASSERT_EQ(bytes.size(), 58u + 34 + 2 + 2 + 2 + 20 + 1 + 1 + 2);
  EXPECT_EQ(bytes.substr(58 + 34), std::string("A\0B\0C\0\x01VIA: ZELT for DOS.\rT\0\0\0", 30));
  EXPECT_EQ(bytes.substr(26, 8), std::string(8, '\0'));  // no packet password
  const PacketContents p = ParsePacket(bytes);
  EXPECT_EQ(p.header.origPoint, 3);
  EXPECT_EQ(p.header.destZone, 1);
  // The header counts months from 0, so 11 is December.
  EXPECT_EQ(p.header.month, 11);
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].header.attribute, 0x0181);
  EXPECT_EQ(p.messages[0].header.origNode, 52);
  EXPECT_EQ(p.messages[0].header.destNet, 234);
}

TEST_F(AppendTest, SecondAppendKeepsTheHeaderAndOneEndMarker) {
  PackedMessage first = Letter("A", "B", "C");
  first.clock = PacketClock{{15, 1, 1996, 1}, {1, 2, 3, 0}};
  first.packetPassword = "SECRET";
  RunFiles files;
  ASSERT_EQ(AppendToPacket(*ctx, kPkt, first, StringTextSource("one\r"), &files), 0);
  const std::string before = tree.Read(kPkt);
  // The packet password field, bytes 26 to 33, padded with zeros.
  EXPECT_EQ(before.substr(26, 8), std::string("SECRET\0\0", 8));
  // The header belongs to the first letter. This other address and password must leave no trace in
  // it, which is why the origin zone is still 2 below.
  PackedMessage second = Letter("D", "E", "F");
  second.orig = {3, 3, 3, 3};
  second.packetPassword = "EIGHTCHR";
  const int reads = tree.host.Calls(HostOp::kRead);
  const int seeks = tree.host.Calls(HostOp::kSeek);
  ASSERT_EQ(
      AppendToPacket(*ctx, kPkt, second, StringTextSource(std::string("two\r\0x", 6)), &files), 0);
  // The packet as this run left it: only its end marker is read, not the whole packet, and
  // the handle is placed twice, on the marker to read it and to write over it.
  EXPECT_EQ(tree.host.Calls(HostOp::kRead), reads + 1);
  EXPECT_EQ(tree.host.Calls(HostOp::kSeek), seeks + 2);
  const std::string after = tree.Read(kPkt);
  EXPECT_EQ(after.substr(0, before.size() - 2), before.substr(0, before.size() - 2));
  EXPECT_EQ(after.size(), before.size() + 34 + 6 + 20 + 4 + 1);
  EXPECT_EQ(after.substr(after.size() - 3), std::string(3, '\0'));
  const PacketContents p = ParsePacket(after);
  EXPECT_EQ(p.header.year, 1996);
  EXPECT_EQ(p.header.month, 0);
  EXPECT_EQ(p.header.minute, 2);
  EXPECT_EQ(p.header.origZone, 2);
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_TRUE(p.endMarker);
  EXPECT_EQ(p.messages[1].toUserName, "D");
  EXPECT_EQ(p.messages[1].text, "\x01VIA: ZELT for DOS.\rtwo\r");
}

TEST_F(AppendTest, NamesStopAtANulInside) {
  // The explicit length 3 keeps the NUL and the x in the string. If the x were packed too, the
  // reader would take it for the sender and every later field would shift by one.
  ASSERT_EQ(
      AppendToPacket(*ctx, kPkt, Letter(std::string("A\0x", 3), "B", "C"), StringTextSource("")),
      0);
  const PacketContents p = ParsePacket(tree.Read(kPkt));
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].toUserName, "A");
  EXPECT_EQ(p.messages[0].fromUserName, "B");
}

TEST_F(AppendTest, ALetterThatCannotBeReadToItsEndIsNotPacked) {
  ASSERT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "C"), StringTextSource("one\r")), 0);
  const std::string before = tree.Read(kPkt);
  int calls = 0;
  // The first call fills a whole block and the second fails, so part of the text is already in
  // memory. EncodePackedLetter reads to the end before anything is written, so the packet stays
  // untouched. The source sets no host error, but HostErrorNumber still turns the failure into a
  // nonzero status.
  TextSource failing = [&calls](char* buffer, int32_t size) -> int32_t {
    if (++calls > 1) return -1;
    std::fill(buffer, buffer + size, 'q');
    return size;
  };
  EXPECT_NE(AppendToPacket(*ctx, kPkt, Letter("D", "E", "F"), failing), 0);
  EXPECT_EQ(tree.Read(kPkt), before);
  // An empty file has no whole header and would be replaced by a new packet, but the failed text
  // must stop the append before that.
  tree.Write(kPkt, "");
  EXPECT_NE(AppendToPacket(*ctx, kPkt, Letter("D", "E", "F"), failing), 0);
  EXPECT_EQ(tree.Read(kPkt), "");
}

// Subjects of the whole messages, and whether an end marker follows them.
std::vector<std::string> Subjects(const std::string& bytes) {
  const PacketContents p = ParsePacket(bytes);
  std::vector<std::string> subjects;
  for (const PacketMessage& m : p.messages) subjects.push_back(m.subject);
  if (!p.endMarker) subjects.push_back("<no end marker>");
  return subjects;
}

using Names = std::vector<std::string>;

TEST_F(AppendTest, AnAppendWritesOverATailThatAStopCutOff) {
  ASSERT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "one"), StringTextSource("1\r")), 0);
  const size_t oneEnd = tree.Read(kPkt).size() - 2;
  ASSERT_EQ(
      AppendToPacket(*ctx, kPkt, Letter("A", "B", "two"), StringTextSource(std::string(3000, 't'))),
      0);
  const std::string whole = tree.Read(kPkt);
  const size_t twoEnd = whole.size() - 2;
  struct Case {
    const char* name;
    std::string bytes;
    Names subjects;
  };
  // The cuts are placed by offset: 30 lies inside the 58-byte packet header, oneEnd + 20 inside
  // the 34-byte packed header of the second letter, and twoEnd - 100 inside its 3000-byte text. A
  // letter counts as whole once its text's NUL is there, so "two" survives without any end marker.
  const Case cases[] = {
      {"inside the packet header", whole.substr(0, 30), {"new"}},
      {"the packet header alone", whole.substr(0, 58), {"new"}},
      {"inside the second header", whole.substr(0, oneEnd + 20), {"one", "new"}},
      {"inside the second text", whole.substr(0, twoEnd - 100), {"one", "new"}},
      {"no end marker", whole.substr(0, twoEnd), {"one", "two", "new"}},
      {"half an end marker", whole.substr(0, twoEnd + 1), {"one", "two", "new"}},
      {"bytes behind the end marker", whole + "after", {"one", "two", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.Write(kPkt, c.bytes);
    ASSERT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "new"), StringTextSource("3\r")), 0);
    const std::string after = tree.Read(kPkt);
    EXPECT_EQ(Subjects(after), c.subjects);
    // With fewer than 58 bytes the header is made anew, possibly with another time, so only a
    // header that was whole must come back unchanged.
    if (c.bytes.size() >= 58) {
      EXPECT_EQ(after.substr(0, 58), whole.substr(0, 58));
    }
  }
  EXPECT_FALSE(tree.Exists(std::string(kTmp) + "TEST.PKT"));
}

TEST_F(AppendTest, APacketLongerThanThisRunLeftItIsWalked) {
  ASSERT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "one"), StringTextSource("1\r")), 0);
  const std::string ours = tree.Read(kPkt);
  // Another packet took the name: a letter with an empty text, whose subject's NUL and text's
  // NUL stand just where this run's end marker stood, then one more letter and the marker.
  const std::string packedHeader = ours.substr(58, 34);
  // The packet is 125 bytes long, so its end marker starts at 123. Header 58, packed header 34 and
  // "A\0B\0" 4 make 96, which leaves 27 letters for the subject to bring its NUL to 123.
  const std::string subject(ours.size() - 2 - (58 + 34 + 4), 's');
  const std::string foreign = ours.substr(0, 58) + packedHeader + std::string("A\0B\0", 4) +
                              subject + std::string(2, '\0') + packedHeader +
                              std::string("A\0B\0two\0text\0\0\0", 15);
  ASSERT_EQ(foreign.substr(ours.size() - 2, 2), std::string(2, '\0'));
  tree.Write(kPkt, foreign);
  ASSERT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "new"), StringTextSource("3\r")), 0);
  EXPECT_EQ(Subjects(tree.Read(kPkt)), (Names{subject, "two", "new"}));
}

TEST_F(AppendTest, AStopOrAShortWriteAnywhereLeavesAPacketThatParses) {
  const PackedMessage letter = Letter("A", "B", "new");
  const std::string text(500, 'n');
  for (const bool existing : {false, true}) {
    for (const bool shortWrite : {false, true}) {
      // The fault moves one step later each round, so the append is hit at each of its steps in
      // turn. The loop has no bound of its own and ends at the break below.
      for (int fault = 1;; ++fault) {
        SCOPED_TRACE(std::string(existing ? "existing" : "new") +
                     (shortWrite ? " packet, short write " : " packet, stop at ") +
                     std::to_string(fault));
        ctx->host.Delete(kPkt);
        Names before;
        std::string beforeBytes;
        if (existing) {
          ASSERT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "old"), StringTextSource("0\r")),
                    0);
          before = {"old"};
          beforeBytes = tree.Read(kPkt);
        }
        Names appended = before;
        appended.push_back("new");

        // A second host over the same directory takes the fault, so that setting up, reading back
        // and running again through ctx are not disturbed by it.
        TestHost faulty(tree.root + "/c");
        auto faultyCtx = tree.ContextOn(faulty, *ctx);
        faulty.Arm({shortWrite ? HostFault::kShortWrite : HostFault::kStop, fault});
        const int status = AppendToPacket(*faultyCtx, kPkt, letter, StringTextSource(text));
        faulty.CloseLeftHandles();
        if (tree.Exists(kPkt)) {
          EXPECT_EQ(Subjects(tree.Read(kPkt)), status == 0 ? appended : before);
          // Nothing of a failed letter may stay behind the end marker.
          if (existing && shortWrite && status != 0) {
            // After a short write the append itself puts the end marker back and cuts the file
            // behind it, so the old bytes must return exactly. After a stop only the parsed
            // letters are compared.
            EXPECT_EQ(tree.Read(kPkt), beforeBytes);
          }
        } else {
          // A new packet is written in TMP first, so a failure may leave no packet at all, but an
          // existing one must not vanish.
          EXPECT_TRUE(!existing && status != 0);
        }
        // The run again: every whole message stays and the letter follows them once.
        if (status != 0) {
          // A stop can leave the scratch file in TMP. WriteNewPacket deletes it before creating
          // its own exclusively, otherwise this second run would fail.
          ASSERT_EQ(AppendToPacket(*ctx, kPkt, letter, StringTextSource(text)), 0);
        }
        EXPECT_EQ(Subjects(tree.Read(kPkt)), appended);
        // Status 0 alone does not end the loop, since a fault can fall on a step whose result is
        // ignored. Fewer steps than the fault's number means it was not reached.
        if (status == 0 && faulty.Steps() < fault) break;
      }
    }
  }
  EXPECT_FALSE(tree.Exists(std::string(kTmp) + "TEST.PKT"));
}

TEST_F(AppendTest, OpenAndWriteFailures) {
  // Error 5 does not mean a missing file, so OpenPacket refuses and no new packet is begun.
  tree.host.Fail(HostOp::kOpen, 5, "TEST.PKT");
  EXPECT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "C"), StringTextSource("T")), 5);
  EXPECT_FALSE(tree.Exists(kPkt));
  // There is still no packet, so the write that fails is the one to the scratch file, and its
  // error comes back through WriteNewPacket.
  tree.host.Fail(HostOp::kWrite, 39, "TEST.PKT");
  EXPECT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "C"), StringTextSource("T")), 39);
}

TEST_F(AppendTest, ReaderStreamsAnOpenPacket) {
  const std::string longText(7000, 'x');
  ASSERT_EQ(AppendToPacket(*ctx, kPkt, Letter("A", "B", "C"), StringTextSource(longText)), 0);
  ASSERT_EQ(AppendToPacket(*ctx, kPkt, Letter("D", "E", "F"), StringTextSource("y")), 0);
  const int handle = ctx->host.Open(kPkt, OpenMode::kReadOnly);
  ASSERT_GE(handle, 0);
  std::vector<PacketMessage> read;
  const PacketWalk walk =
      WalkPacket(ctx->host, handle, [&](const PackedHeader&, const std::string& message) {
        size_t at = 0;
        read.emplace_back();
        EXPECT_EQ(DecodePacketMessage(message, at, read.back()), PacketRead::kMessage);
      });
  ASSERT_TRUE(walk.wholeHeader);
  EXPECT_EQ(DecodePacketHeader(walk.header.data()).destPoint, 7);
  ASSERT_EQ(read.size(), 2u);
  // The VIA line is packed right before the text with no NUL between them, so a reader gets both
  // as one text.
  EXPECT_EQ(read[0].text, ViaLine(Flavour::kDos) + longText);
  EXPECT_EQ(read[1].subject, "F");
  EXPECT_TRUE(walk.endMarker);
  ctx->host.Close(handle);
  // What a message encodes to is what the packet holds.
  const std::string bytes = tree.Read(kPkt);
  const PacketContents p = ParsePacket(bytes);
  // The 60 bytes left out are the 58-byte packet header in front and the 2-byte end marker behind.
  EXPECT_EQ(bytes.substr(58, bytes.size() - 60),
            EncodePacketMessage(p.messages[0]) + EncodePacketMessage(p.messages[1]));
}

}  // namespace
}  // namespace zelt
