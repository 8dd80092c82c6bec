#include "scan/netmail_scan.h"

#include <gtest/gtest.h>

#include "fido/packet.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "scan/node_list.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kNode2{2, 5020, 2, 0};
const FidoAddress kOther{2, 5030, 7, 0};

// The sender is upper-cased before it is compared. "filer" equals both the second and the third
// line, and the earlier one makes it kFileRobot. A sender "~ArcMail" matches nothing, because the
// mark on a ROBOT line is skipped before the names are compared.
TEST(RobotKindTest, FirstEqualRobotNameDecides) {
  NodeTree tree;
  tree.WriteConfig("ROBOT ~ArcMail\r\nROBOT Filer\r\nROBOT ~FILER\r\n");
  auto ctx = tree.Context();
  struct Case {
    const char* from;
    int kind;
  } cases[] = {{"ArcMail", kArcmailRobot}, {"ARCMAIL", kArcmailRobot}, {"filer", kFileRobot},
               {"~ArcMail", kNotRobot},    {"ArcMail 2", kNotRobot},   {"", kNotRobot}};
  for (const Case& c : cases) {
    EXPECT_EQ(RobotKind(*ctx, AttachHeader(c.from, "", kNode1)), c.kind) << c.from;
  }
}

class NetmailScanTest : public ::testing::Test {
 protected:
  // ctx is null until this runs, so a test calls it before it touches the context.
  void Configure(const std::string& extra) {
    tree.WriteConfig(extra);
    ctx = tree.Context();
  }
  NodeTree tree;
  // Declared after tree so that it is destroyed first: the context works on the tree's host.
  std::unique_ptr<RunContext> ctx;
};

// Sizes are compared in whole thousands: with -S5, 6000 / 1000 = 6 is over the limit and 5999 /
// 1000 = 5 is not. ARC_SIZE -1 becomes 4294967295 as unsigned, which no quotient reaches. Under
// the limit only a bundle directly in OUTBOUND can be due, when the two letters before its last
// character are not today's: MO0 is due on day 2, tu0 is not, and one in a subdirectory is left
// without a log line.
TEST_F(NetmailScanTest, ArcmailIsTakenWhenOverItsLimitOrFinishedInOutbound) {
  struct Case {
    std::string subject;
    FidoAddress dest;
    int dayOfWeek;
    // With 0 the file is not created at all.
    size_t size;
    bool recorded;
    const char* waits = "";  // the bundle of today that the log names as waiting
  } cases[] = {
      {"C:\\FIDO\\OUT\\00000002.MO0", kNode1, 1, 10, false, "00000002.MO0"},  // on a Monday
      {"C:\\FIDO\\OUT\\00000002.MO0", kNode1, 2, 10, true},
      {"C:\\FIDO\\OUT\\00000002.tu0", kNode1, 2, 10, false, "00000002.TU0"},
      {"C:\\FIDO\\OUT\\00000002.TU0", kNode1, 2, 6000, true},  // over the limit: no wait
      {"C:\\FIDO\\OUT\\SUB\\00000002.MO0", kNode1, 2, 10, false},
      {"C:\\OTHER\\00000002.MO0", kNode1, 2, 10, false},
      {"C:\\OTHER\\00000002.TU0", kNode1, 2, 6000, true},  // over the node's -S5
      {"C:\\OTHER\\00000002.TU0", kNode1, 2, 5999, false},
      {"C:\\OTHER\\MISSING.TU0", kNode1, 2, 0, true},   // no size reads as the largest
      {"C:\\OTHER\\MISSING.TU0", kNode2, 2, 0, false},  // ARC_SIZE -1 is never exceeded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject + " day " + std::to_string(c.dayOfWeek));
    NodeTree local;
    local.WriteConfig("DEBUG\r\nROBOT ~Packer\r\nNODE 2:5020/1 -S5\r\nARC_SIZE -1\r\n");
    auto context = local.Context();
    // The context exists already, but the scan asks the host for the day only when it runs.
    local.host.date.dayOfWeek = c.dayOfWeek;
    if (c.size > 0) local.Write(c.subject, std::string(c.size, 'b'));
    WriteMessage(local, "1.MSG", AttachHeader("Packer", c.subject, c.dest));
    ScanNetmail(*context);
    // AddToNodeList logs this line once for a record, before writing it, so the count shows the
    // decision itself, whatever the analysis does with the list later.
    EXPECT_EQ(Occurrences(local.LogText(), "Putting files to busy file\r\n "),
              c.recorded ? 1u : 0u);
    const std::string waitLine = *c.waits == 0 ? ""
                                               : std::string("# ##:##:##  Bundle ") + c.waits +
                                                     " of today waits: under ARC_SIZE\r\n";
    // Counted apart from the full text, so that a second wait line or one for another bundle fails
    // too.
    EXPECT_EQ(Occurrences(local.LogText(), "of today waits"), *c.waits == 0 ? 0u : 1u);
    if (!waitLine.empty()) {
      EXPECT_NE(local.LogText().find(waitLine), std::string::npos);
    }
    EXPECT_EQ(context->counters.messagesTotal, 1);
  }
}

TEST_F(NetmailScanTest, SortsMessagesByOriginAttachAndAddressee) {
  tree.host.terminal = true;
  Configure("DEBUG\r\nROBOT Filer\r\nAKA 2:5020/520\r\nNODE 2:5020/1 -S10 C:\\SPECIAL\r\n");
  tree.MakeDir("C:\\SPECIAL\\");
  struct Message {
    std::string name;
    MsgHeader header;
    bool stays;
  } messages[] = {
      // An attach of ours that no robot sent is left, even for the special node.
      {"1.MSG", AttachHeader("Sysop", "C:\\A.ZIP", kNode1), true},
      {"2.MSG",
       NetmailHeader("Filer", "Sysop", "C:\\A.ZIP", {2, 5020, 520, 0}, kNode2, kAttrFileAttached),
       false},
      // A request for the program is answered by the robot and goes; a longer name is no request.
      {"3.MSG", NetmailHeader("Ivan", "zelt", "%HELP", kOther, kOurNode, 0), false},
      {"4.MSG", NetmailHeader("Ivan", "ZELT 2", "%HELP", kOther, kOurNode, 0), true},
      // Plain netmail of the special node goes into its packet; an attach from elsewhere not.
      {"5.MSG", NetmailHeader("Ivan", "Sysop", "Hi", kOther, kNode1, 0), false},
      {"6.MSG", NetmailHeader("Ivan", "Sysop", "C:\\B", kOther, kNode1, kAttrFileAttached), true},
      {"7.MSG", NetmailHeader("Ivan", "Sysop", "Hi", kOther, kNode2, 0), true},
  };
  for (const Message& m : messages) WriteMessage(tree, m.name, m.header, "Text\r");
  tree.Write(std::string(kNetmail) + "8.MSG", "short");
  tree.Write(std::string(kFlags) + "993B4DFF.'KQ", "stale");
  ScanNetmail(*ctx);
  for (const Message& m : messages) {
    EXPECT_EQ(tree.Exists(std::string(kNetmail) + m.name), m.stays) << m.name;
  }
  EXPECT_TRUE(tree.Exists(std::string(kNetmail) + "8.MSG"));
  EXPECT_EQ(ctx->counters.messagesTotal, 8);
  EXPECT_EQ(ctx->counters.messagesKilled, 1);
  EXPECT_TRUE(tree.List(kFlags).empty());
  const std::string packet = tree.Read("C:\\SPECIAL\\netmails.pkt");
  EXPECT_NE(packet.find("Ivan"), std::string::npos);
  EXPECT_EQ(Occurrences(tree.LogText(), "# ##:##:##  Moving message "), 1u);
  EXPECT_NE(tree.LogText().find("# ##:##:##  Moving message 5.MSG\r\n"), std::string::npos);
  EXPECT_NE(tree.host.console.find("Checking message 8.MSG          \r"
                                   "                             \n"),
            std::string::npos);
}

TEST_F(NetmailScanTest, OnlineSpecialNodeKeepsItsNetmail) {
  Configure("NODE 2:5020/1 C:\\SPECIAL\r\n");
  tree.MakeDir("C:\\SPECIAL\\");
  WriteMessage(tree, "1.MSG", NetmailHeader("Ivan", "Sysop", "Hi", kOther, kNode1, 0), "Text\r");
  // With this flag LockStation answers kOnline, so MoveToNodePacket reports the station and
  // returns before it logs or appends anything.
  tree.Write(std::string(kFlags) + "993B4DFF.CSY", "");
  ScanNetmail(*ctx);
  EXPECT_TRUE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_FALSE(tree.Exists("C:\\SPECIAL\\netmails.pkt"));
  EXPECT_NE(tree.host.console.find("Station 2:5020/1.0 online - skipped!\n"), std::string::npos);
}

// binkd sends a special node's directory only as far as the node's flow file names it.
TEST_F(NetmailScanTest, UnderBinkdTheSpecialNodesPacketIsNamedInItsFlowFile) {
  tree.MakeDir("C:\\FIDO\\OUTBOUND");
  Configure("MAILER BINKD\r\nBSO C:\\FIDO\\OUTBOUND\r\nNODE 2:5020/1 C:\\SPECIAL\r\n");
  tree.MakeDir("C:\\SPECIAL\\");
  WriteMessage(tree, "1.MSG", NetmailHeader("Ivan", "Sysop", "Hi", kOther, kNode1, 0), "Text\r");
  WriteMessage(tree, "2.MSG", NetmailHeader("Ivan", "Sysop", "Ho", kOther, kNode1, 0), "Text\r");
  ScanNetmail(*ctx);
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "2.MSG"));
  EXPECT_EQ(tree.Read("C:\\FIDO\\OUTBOUND\\139c0001.flo"),
            "^" + tree.root + "/c/SPECIAL/netmails.pkt\n");
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUTBOUND\\139c0001.bsy"));
  // With its list unwritable the letter stays in NETMAIL, to be listed by a later scan.
  WriteMessage(tree, "3.MSG", NetmailHeader("Ivan", "Sysop", "Hu", kOther, kNode1, 0), "Text\r");
  tree.Write("C:\\FIDO\\OUTBOUND\\139c0001.flo", "");
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "139c0001.flo", 0, 10);
  ScanNetmail(*ctx);
  EXPECT_TRUE(tree.Exists(std::string(kNetmail) + "3.MSG"));
  tree.host.ClearFailures();
  ScanNetmail(*ctx);
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "3.MSG"));
  EXPECT_EQ(tree.Read("C:\\FIDO\\OUTBOUND\\139c0001.flo"),
            "^" + tree.root + "/c/SPECIAL/netmails.pkt\n");
  EXPECT_EQ(Occurrences(tree.Read("C:\\SPECIAL\\netmails.pkt"), "Hu"), 1u);
}

// Sent is FTS-0001's 0x0008. Our tosser leaves what it exported so: the node has our own
// netmail already. It marks what it imported so as well: netmail from elsewhere is in transit.
TEST_F(NetmailScanTest, OnlyOurOwnSentNetmailStaysOutOfTheSpecialNodesPacket) {
  Configure("AKA 21:4/177 2:5020/1234.77\r\nNODE 2:5020/1 C:\\SPECIAL -KSECRET\r\n");
  tree.MakeDir("C:\\SPECIAL\\");
  struct Message {
    const char* subject;
    FidoAddress from;
    uint16_t attribute;
    bool stays;
  } const messages[] = {
      {"Exported", kOurNode, 0x0008, true},
      {"ExportedAka", {2, 5020, 1234, 77}, 0x0008 | 0x0100, true},
      {"ExportedOtherZone", {21, 4, 177, 0}, 0x0008, true},
      {"Imported", kOther, 0x0008 | 0x0001, false},
      {"ImportedFromOurPoint", {2, 5020, 52, 4}, 0x0008, false},
      {"Waiting", kOther, 0x0001, false},
      {"OursWaiting", kOurNode, 0, false},
  };
  std::vector<std::string> staying, packed;
  for (size_t i = 0; i < std::size(messages); ++i) {
    const Message& m = messages[i];
    const std::string name = std::to_string(i + 1) + ".MSG";
    WriteMessage(tree, name, NetmailHeader("Ivan", "Sysop", m.subject, m.from, kNode1, m.attribute),
                 std::string("Text of ") + m.subject + "\r");
    (m.stays ? staying : packed).push_back(m.stays ? name : m.subject);
  }
  ScanNetmail(*ctx);
  EXPECT_EQ(tree.List(kNetmail), staying);
  const PacketContents packet = ParsePacket(tree.Read("C:\\SPECIAL\\netmails.pkt"));
  std::vector<std::string> subjects;
  for (const PacketMessage& m : packet.messages) subjects.push_back(m.subject);
  EXPECT_EQ(subjects, packed);
  // The packet made for the node carries its packet password.
  EXPECT_EQ(std::string(packet.header.password.begin(), packet.header.password.end()),
            std::string("SECRET\0\0", 8));
  EXPECT_EQ(Occurrences(tree.LogText(), "# ##:##:##  Moving message "), packed.size());
}

TEST_F(NetmailScanTest, ARecordLeftOutOfAListWhenItsWriteFailsKeepsItsFiles) {
  Configure("ROBOT Filer\r\n");
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  tree.Write("C:\\FIDO\\PASS\\Y.ZIP", "y");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode1));
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\Y.ZIP", kNode2));
  WriteMessage(tree, "3.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode2));
  tree.Write(std::string(kFlags) + "321C45.BSY", "");
  // Node 2's list stands with its first record; the write of the second fails.
  tree.host.Fail(HostOp::kWrite, 39, "321C45.\x60KQ", 1);
  // The first records of both nodes are written during the walk. The record of 3.MSG waits in the
  // batch until FlushNodeLists, where its write fails and X.ZIP enters the unlisted names.
  ScanNetmail(*ctx);
  // X.ZIP would be moved for node 1 from under node 2, whose list does not name it.
  EXPECT_TRUE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_EQ(tree.Read("C:\\FIDO\\PASS\\X.ZIP"), "x");
  EXPECT_TRUE(tree.List(kNew).empty());
  EXPECT_NE(tree.LogText().find("# ##:##:##  Can't write node list 321C45.\x60KQ! Error 39\r\n"
                                "# ##:##:##  File C:\\FIDO\\PASS\\X.ZIP of message 1.MSG is in "
                                "a node list not written: left for the next run\r\n"),
            std::string::npos);
}

TEST_F(NetmailScanTest, ListsLeftByAnUnfinishedRunAreNotCarriedOut) {
  Configure("ROBOT Filer\r\n");
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  // The run that wrote this record ended before its analysis; its message is gone since.
  const NodeListBytes stale =
      BuildNodeListRecord(AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode1), 0, "9.MSG");
  // Built from iterators, the string keeps the NUL padding and so all 250 bytes; a shorter file
  // would be a fragment that NodeListReader does not hand out.
  tree.Write(std::string(kFlags) + "993B4DFF.\x60KQ", std::string(stale.begin(), stale.end()));
  // NETMAIL holds no message, so once the scan has deleted the old list nothing writes a new one.
  ScanNetmail(*ctx);
  EXPECT_EQ(tree.Read("C:\\FIDO\\PASS\\X.ZIP"), "x");
  EXPECT_FALSE(tree.Exists(std::string(kBoxes) + "024SS001.00"));
  EXPECT_TRUE(tree.List(kFlags).empty());
}

}  // namespace
}  // namespace zelt
