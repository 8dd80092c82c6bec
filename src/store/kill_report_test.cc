#include "store/kill_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fido/packet.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

constexpr const char* kBox = "C:\\FIDO\\BOXES\\024SS001.00";
constexpr const char* kNotice = "C:\\FIDO\\BOXES\\024SS001.00\\zeltkill.pkt";

class KillReportTest : public ::testing::Test {
 protected:
  KillReportTest() { tree.WriteConfig(); }
  NodeTree tree;
};

TEST_F(KillReportTest, FirstNoticeMakesTheBoxAndAWholePacketInEitherBuild) {
  for (Flavour flavour : {Flavour::kDos, Flavour::kOs2}) {
    SCOPED_TRACE(PlatformWord(flavour));
    auto ctx = tree.Context(flavour);
    std::filesystem::remove_all(tree.HostPath(kBox));

    WriteKillReport(*ctx, kBox, {2, 5020, 1, 7}, "ZELT reporting", "Killed!\r\r");

    const std::string bytes = tree.Read(kNotice);
    const PacketContents packet = ParsePacket(bytes);
    ASSERT_EQ(packet.messages.size(), 1u);
    std::string serial;
    const std::string text = CutMsgid(packet.messages[0].text, "2:5020/52", &serial);
    const size_t via = flavour == Flavour::kDos ? 20 : 21;
    // The INTL line (25 bytes), the TOPT line (8) and the MSGID line (19 and the serial) go
    // ahead of the VIA line.
    EXPECT_EQ(bytes.size(), 58u + 34 + 6 + 5 + 15 + 25 + 8 + 19 + serial.size() + via + 9 + 1 + 2);
    ASSERT_TRUE(packet.hasHeader);
    const PacketHeader& h = packet.header;
    EXPECT_EQ(h.origNode, 52);
    EXPECT_EQ(h.origNet, 5020);
    EXPECT_EQ(h.destNode, 1);
    EXPECT_EQ(h.destNet, 5020);
    EXPECT_EQ(h.year, 2026);
    EXPECT_EQ(h.month, 11);
    EXPECT_EQ(h.day, 22);
    EXPECT_EQ(h.hour, 12);
    EXPECT_EQ(h.baud, 2400);
    EXPECT_EQ(h.packetType, 2);
    EXPECT_EQ(h.productCode, kProductCode);
    EXPECT_EQ(h.revision, 1);
    EXPECT_EQ(h.qOrigZone, 2);
    EXPECT_EQ(h.qDestZone, 2);
    EXPECT_EQ(h.origZone, 2);
    EXPECT_EQ(h.destZone, 2);
    EXPECT_EQ(h.origPoint, 0);
    EXPECT_EQ(h.destPoint, 7);
    ASSERT_EQ(packet.messages.size(), 1u);
    const PacketMessage& m = packet.messages[0];
    EXPECT_EQ(m.header.messageType, 2);
    EXPECT_EQ(m.header.attribute, 0x0181);
    EXPECT_EQ(m.header.origNode, 52);
    EXPECT_EQ(m.header.destNode, 1);
    EXPECT_EQ(m.header.dateTime, "22 Dec 26  12:00:00");
    EXPECT_EQ(m.toUserName, "SysOp");
    EXPECT_EQ(m.fromUserName, "ZELT");
    EXPECT_EQ(m.subject, "ZELT reporting");
    EXPECT_EQ(text, "\x01INTL 2:5020/1 2:5020/52\r\x01TOPT 7\r" + ViaLine(flavour) + "Killed!\r\r");
    EXPECT_EQ(m.text.find("\x01MSGID: "), 33u);  // behind the address lines
    EXPECT_TRUE(packet.endMarker);
  }
}

TEST_F(KillReportTest, SecondNoticeGrowsThePacketByItsMessageAlone) {
  auto ctx = tree.Context();
  WriteKillReport(*ctx, kBox, {2, 5020, 1, 0}, "ZELT reporting", "one\r");
  const std::string first = tree.Read(kNotice);
  tree.host.time = {13, 30, 0, 0};
  WriteKillReport(*ctx, kBox, {2, 5020, 1, 0}, "ZELT reporting", "two\r");
  const std::string both = tree.Read(kNotice);

  const PacketContents packet = ParsePacket(both);
  ASSERT_EQ(packet.messages.size(), 2u);
  std::string serial;
  EXPECT_EQ(CutMsgid(packet.messages[1].text, "2:5020/52", &serial),
            "\x01INTL 2:5020/1 2:5020/52\r" + ViaLine(Flavour::kDos) + "two\r");
  EXPECT_EQ(both.size(), first.size() + 34 + 6 + 5 + 15 + 25 + 19 + serial.size() + 20 + 4 + 1);
  EXPECT_EQ(both.substr(0, 58), first.substr(0, 58));
  EXPECT_EQ(packet.messages[1].header.dateTime, "22 Dec 26  13:30:00");
  EXPECT_TRUE(packet.endMarker);
}

TEST_F(KillReportTest, ANodeInSeveralNetworksGetsItsNoticeFromOurAddressThere) {
  struct Case {
    const char* main;
    FidoAddress node;
    FidoAddress origin;
    std::string kludges;
  } cases[] = {
      {"2:5030/777", {21, 4, 200, 0}, {21, 4, 177, 0}, "\x01INTL 21:4/200 21:4/177\r"},
      {"2:5030/777",
       {2, 5020, 1, 3},
       {2, 5030, 777, 0},
       "\x01INTL 2:5020/1 2:5030/777\r\x01TOPT 3\r"},
      {"1:1/1",
       {2, 5020, 1, 0},
       {2, 5020, 1234, 77},
       "\x01INTL 2:5020/1 2:5020/1234\r" + kMark + "FMPT 77\r"},
      {"2:5030/777", {3, 50, 60, 0}, {2, 5030, 777, 0}, "\x01INTL 3:50/60 2:5030/777\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatAddress(c.node, true));
    tree.WriteConfig(std::string("ADDRESS ") + c.main + "\r\nAKA 21:4/177 2:5020/1234.77\r\n");
    auto ctx = tree.Context();
    std::filesystem::remove_all(tree.HostPath(kBox));
    WriteKillReport(*ctx, kBox, c.node, "ZELT reporting", "Killed!\r");
    const PacketContents packet = ParsePacket(tree.Read(kNotice));
    const PacketHeader& h = packet.header;
    EXPECT_EQ((FidoAddress{h.origZone, h.origNet, h.origNode, h.origPoint}), c.origin);
    EXPECT_EQ(h.qOrigZone, c.origin.zone);
    EXPECT_EQ((FidoAddress{h.destZone, h.destNet, h.destNode, h.destPoint}), c.node);
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].header.origNode, c.origin.node);
    EXPECT_EQ(CutMsgid(packet.messages[0].text, FormatAddress(c.origin, c.origin.point != 0)),
              c.kludges + ViaLine(Flavour::kDos) + "Killed!\r");
  }
}

// The told kludge, written out: "^AZELTKILL: <base file> <offset>:<day> ...".
TEST_F(KillReportTest, NoticesNameTheRecordsTheyTellOfForTheirBaseAlone) {
  auto ctx = tree.Context();
  std::set<std::string> told;
  EXPECT_EQ(ReadToldRecords(*ctx, kBox, "024SS001.00", told), 0);  // no packet yet
  EXPECT_TRUE(told.empty());
  ASSERT_EQ(WriteKillReport(*ctx, kBox, {2, 5020, 1, 0}, "ZELT reporting", "one\r",
                            ToldKludge("024SS001.00", {{0, 46000}, {480, 46001}})),
            0);
  ASSERT_EQ(WriteKillReport(*ctx, kBox, {2, 5020, 1, 0}, "ZELT reporting", "two\r",
                            ToldKludge("024SS001.00H", {{160, 46002}})),
            0);
  WriteKillReport(*ctx, kBox, {2, 5020, 1, 0}, "ZELT reporting", "plain\r");
  const PacketContents packet = ParsePacket(tree.Read(kNotice));
  ASSERT_EQ(packet.messages.size(), 3u);
  EXPECT_EQ(CutMsgid(packet.messages[0].text, "2:5020/52"),
            "\x01INTL 2:5020/1 2:5020/52\r\x01ZELTKILL: 024SS001.00 "
            "0:46000 480:46001\r" +
                ViaLine(Flavour::kDos) + "one\r");

  EXPECT_EQ(ReadToldRecords(*ctx, kBox, "024SS001.00", told), 0);
  EXPECT_EQ(told, (std::set<std::string>{"0:46000", "480:46001"}));
  told.clear();
  EXPECT_EQ(ReadToldRecords(*ctx, kBox, "024SS001.00H", told), 0);
  EXPECT_EQ(told, (std::set<std::string>{"160:46002"}));

  // A packet that cannot be read tells nothing for sure.
  tree.host.Fail(HostOp::kRead, dos_error::kGeneralFailure, "zeltkill");
  EXPECT_NE(ReadToldRecords(*ctx, kBox, "024SS001.00", told), 0);
}

// A downlink that checks netmail for duplicates by MSGID must take no notice for another:
// notices alike in all but their box, their records or their text, in one second.
TEST_F(KillReportTest, EveryNoticeHasAMsgidOfItsOwn) {
  auto ctx = tree.Context();
  const std::string hold = std::string(kBox) + "H";
  const FidoAddress node{2, 5020, 1, 0};
  WriteKillReport(*ctx, kBox, node, "ZELT reporting", "x\r");
  WriteKillReport(*ctx, hold, node, "ZELT reporting", "x\r");
  WriteKillReport(*ctx, kBox, node, "ZELT reporting", "y\r");
  WriteKillReport(*ctx, kBox, node, "ZELT reporting", "x\r", ToldKludge("024SS001.00", {{0, 1}}));
  WriteKillReport(*ctx, kBox, node, "ZELT reporting", "x\r", ToldKludge("024SS001.00", {{160, 1}}));
  std::vector<PacketMessage> notices = ParsePacket(tree.Read(kNotice)).messages;
  ASSERT_EQ(notices.size(), 4u);
  notices.push_back(ParsePacket(tree.Read(hold + "\\zeltkill.pkt")).messages.at(0));
  std::set<std::string> serials;
  for (const PacketMessage& notice : notices) {
    std::string serial;
    CutMsgid(notice.text, "2:5020/52", &serial);
    serials.insert(serial);
  }
  EXPECT_EQ(serials.size(), 5u);
}

TEST_F(KillReportTest, NoBoxOrNoPacketWritesNothing) {
  auto ctx = tree.Context();
  // With no directory to put it in, the notice is given up before any packet is opened.
  tree.host.Fail(HostOp::kMakeDirectory, dos_error::kPathNotFound, "024SS001.00");
  WriteKillReport(*ctx, kBox, {2, 5020, 1, 0}, "ZELT reporting", "x\r");
  EXPECT_FALSE(tree.Exists(kBox));

  tree.MakeDir(kBox);
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "zeltkill");
  WriteKillReport(*ctx, kBox, {2, 5020, 1, 0}, "ZELT reporting", "x\r");
  EXPECT_FALSE(tree.Exists(kNotice));
}

}  // namespace
}  // namespace zelt
