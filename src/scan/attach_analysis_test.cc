/*
 * Runs AnalyseAttachFiles on messages in NETMAIL and their records in FLAGS, then checks the
 * messages, files, box lists, packets and log it leaves. A test that uses the fixture's tree must
 * call Configure first, since that makes the run context Attach needs. Attach writes a message and
 * a matching record; several tests then break that match by rewriting, deleting or failing to read
 * the message. The disk space test builds a tree of its own for each case.
 */
#include "scan/attach_analysis.h"

#include <gtest/gtest.h>

#include "fido/packet.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "scan/node_list.h"
#include "scan/takeover_record.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kNode2{2, 5020, 2, 0};
const FidoAddress kNode3{2, 5020, 3, 0};
// K is no hexadecimal digit, so the escape ends after 60 and the extension has three characters.
const std::string kList1 = std::string(kFlags) + "993B4DFF.\x60KQ";

class AttachAnalysisTest : public ::testing::Test {
 protected:
  void Configure(const std::string& extra = "") {
    tree.WriteConfig(extra);
    ctx = tree.Context();
  }
  // A message in NETMAIL and its record in the node list, as the scan leaves them.
  void Attach(const std::string& name, const std::string& subject, const FidoAddress& dest,
              uint16_t extra = 0) {
    const MsgHeader header = AttachHeader("Robot", subject, dest, extra);
    WriteMessage(tree, name, header);
    // The record is built from the same header as the message, so names, address and hold state
    // agree until a test changes one of them.
    AddToNodeList(*ctx, header, kNodeListFile, name);
  }
  bool InNetmail(const std::string& name) const {
    return tree.Exists(std::string(kNetmail) + name);
  }
  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(AttachAnalysisTest, BusyNodeWaitsAndItsFilesAreFoundElsewhere) {
  Configure();
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  tree.Write("C:\\FIDO\\PASS\\Y.ZIP", "y");
  Attach("1.MSG", "C:\\FIDO\\PASS\\X.ZIP", kNode1);
  Attach("2.MSG", "C:\\FIDO\\PASS\\Y.ZIP", kNode1);
  // The busy node names X.ZIP as the second of two names.
  Attach("3.MSG", "C:\\FIDO\\PASS\\Z.ZIP C:\\FIDO\\PASS\\X.ZIP", kNode2);
  // The part before the dot is that of kNode2's list, which is how BusyLists gets from this flag
  // to the list to compare with. The list itself is passed over, so 3.MSG stays.
  tree.Write(std::string(kFlags) + "321C45.BSY", "");

  AnalyseAttachFiles(*ctx);
  EXPECT_FALSE(InNetmail("1.MSG"));
  EXPECT_FALSE(InNetmail("2.MSG"));
  EXPECT_TRUE(InNetmail("3.MSG"));
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\PASS\\X.ZIP"));  // copied for the busy node's sake
  // No other list names Y.ZIP, so it leaves PASS, while X.ZIP stays there as well as in NEW.
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\PASS\\Y.ZIP"));
  EXPECT_EQ(tree.List(kNew), (std::vector<std::string>{"X.ZIP", "Y.ZIP"}));
  EXPECT_EQ(tree.Read(std::string(kBoxes) + "024SS001.00\\tobesent.$$$"),
            "C:\\FIDO\\NEW\\X.ZIP\r\nC:\\FIDO\\NEW\\Y.ZIP\r\n");
  // The busy node's list is deleted with the others although its message was not handled; only the
  // mailer's flag remains.
  EXPECT_EQ(tree.List(kFlags), std::vector<std::string>{"321C45.BSY"});
  EXPECT_EQ(ctx->counters.messagesKilled, 2);
}

// The tosser wrote a new message under the name of one the scan listed for another node:
// the node whose list (ZELT's flag) is held is not the one the message is for now.
TEST_F(AttachAnalysisTest, AMessageRewrittenForAnotherNodeWaits) {
  Configure();
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  Attach("1.MSG", "C:\\FIDO\\PASS\\X.ZIP", kNode1);
  // The record still says kNode1 while the header now says kNode2. HandleRecord compares the two
  // and gives up before the attach joins the group, so neither the file nor a box is touched.
  WriteMessage(tree, "1.MSG", AttachHeader("Robot", "C:\\FIDO\\PASS\\X.ZIP", kNode2));
  AnalyseAttachFiles(*ctx);
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\PASS\\X.ZIP"));
  EXPECT_FALSE(tree.Exists(std::string(kBoxes) + "024SS002.00"));
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Message 1.MSG changed since the scan: left for the next run\r\n");
}

TEST_F(AttachAnalysisTest, ExcludeAllLeavesOnlySpecialNodes) {
  // An excluded node is passed over only when it has no row in the node table. The NODE line gives
  // kNode3 one, so its attach is handled in spite of EXCLUDE ALL.
  Configure("DEBUG\r\nEXCLUDE ALL\r\nNODE 2:5020/3 -S10\r\n");
  tree.Write("C:\\FILES\\A.ZIP", "a");
  Attach("1.MSG", "C:\\FILES\\A.ZIP", kNode1);
  Attach("2.MSG", "C:\\FILES\\A.ZIP", kNode3);
  AnalyseAttachFiles(*ctx);
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_FALSE(InNetmail("2.MSG"));
  EXPECT_EQ(tree.Read(std::string(kBoxes) + "024SS003.00\\ZELT\\A.ZIP"), "a");
  EXPECT_FALSE(tree.Exists(std::string(kBoxes) + "024SS001.00"));
  EXPECT_NE(tree.LogText().find("Node is in Exclude list!\r\n "), std::string::npos);
  // The list of the excluded node goes too, though its message stays in NETMAIL.
  EXPECT_TRUE(tree.List(kFlags).empty());
}

TEST_F(AttachAnalysisTest, ShortDiskStopsTheAnalysisAtTheRecordInHand) {
  // FREESPACE 1024 asks for 1024 * 1024 = 1048576 bytes: one byte less stops the analysis and the
  // exact amount passes. An unknown space of -1 turns into the largest unsigned number and passes
  // too.
  struct Case {
    int64_t free;
    bool processed;
  } cases[] = {{1048575, false}, {1048576, true}, {-1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    NodeTree local;
    local.WriteConfig("FREESPACE 1024\r\n");
    auto context = local.Context();
    local.host.freeSpace = c.free;
    const MsgHeader header = AttachHeader("Robot", "C:\\FILES\\A.ZIP", kNode1);
    WriteMessage(local, "1.MSG", header);
    AddToNodeList(*context, header, kNodeListFile, "1.MSG");
    // With a second record in the list, a loop that went on after the first shortage would report
    // it twice; the console must hold the notice once.
    AddToNodeList(*context, header, kNodeListFile, "1.MSG");
    // Clears anything written so far, because the whole console text is compared below.
    local.host.console.clear();
    AnalyseAttachFiles(*context);
    EXPECT_EQ(local.Exists(std::string(kNetmail) + "1.MSG"), !c.processed);
    const bool reported =
        local.LogText().find("# ##:##:##  No enough disk space!\r\n") != std::string::npos;
    EXPECT_EQ(reported, !c.processed);
    EXPECT_EQ(local.host.console == "No enough disk space!\n", !c.processed) << local.host.console;
    // The lists are deleted even when the disk ran short, so an attach left over depends on its
    // message still being in NETMAIL.
    EXPECT_TRUE(local.List(kFlags).empty());
  }
}

TEST_F(AttachAnalysisTest, VanishedMessageIsProcessedFromItsRecord) {
  Configure("DEBUG\r\n");
  tree.Write("C:\\FILES\\A.ZIP", "a");
  Attach("7.MSG", "C:\\FILES\\A.ZIP", kNode1, kAttrHoldForPickup);
  // Only the record is left now, and its names, address and hold letter must be enough to place
  // the file in the hold box.
  tree.host.Delete(std::string(kNetmail) + "7.MSG");
  AnalyseAttachFiles(*ctx);
  EXPECT_EQ(tree.Read(std::string(kBoxes) + "024SS001.00H\\tobesent.$$$"), "C:\\FILES\\A.ZIP\r\n");
  EXPECT_EQ(tree.Read(std::string(kBase) + "024SS001.00H").size(), 160u);
  EXPECT_NE(tree.LogText().find("No message present\r\n "), std::string::npos);
  // Nothing was there to delete.
  EXPECT_EQ(ctx->counters.messagesKilled, 0);
}

// The message is read once, before its files are placed: when that read fails, its letter
// is known nowhere else, so the message stays, and the next scan packs it and deletes it.
TEST_F(AttachAnalysisTest, UnreadMessageKeepsItsLetter) {
  Configure();
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  const MsgHeader header = AttachHeader("Robot", "C:\\FIDO\\PASS\\X.ZIP", kNode1);
  WriteMessage(tree, "7.MSG", header, "Letter\r");
  AddToNodeList(*ctx, header, kNodeListFile, "7.MSG");
  // The message exists but its reading fails, so it counts as unreadable and not as gone, which is
  // what keeps it from being deleted.
  tree.host.Fail(HostOp::kRead, 5, "7.MSG");
  AnalyseAttachFiles(*ctx);
  EXPECT_TRUE(InNetmail("7.MSG"));
  // The file is still placed, from the names in the record; only the letter waits.
  EXPECT_EQ(tree.Read(std::string(kBoxes) + "024SS001.00\\tobesent.$$$"),
            "C:\\FIDO\\NEW\\X.ZIP\r\n");
  EXPECT_FALSE(tree.Exists(std::string(kBoxes) + "024SS001.00\\58zelt58.pkt"));
  EXPECT_NE(tree.LogText().find("# ##:##:##  Can't read message 7.MSG! Error 5\r\n"),
            std::string::npos);

  // The failure was spent on the first reading, so the message can be read here; its letter goes
  // into the packet and only then may the message go.
  FinishTakeovers(*ctx);
  EXPECT_FALSE(InNetmail("7.MSG"));
  const PacketContents packet =
      ParsePacket(tree.Read(std::string(kBoxes) + "024SS001.00\\58zelt58.pkt"));
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].text, "\x01VIA: ZELT for DOS.\rLetter\r");
}

TEST_F(AttachAnalysisTest, TornAndForeignRecordsAreSkipped) {
  Configure();
  tree.Write("C:\\FILES\\A.ZIP", "a");
  WriteMessage(tree, "1.MSG", AttachHeader("Robot", "C:\\FILES\\A.ZIP", kNode1));
  NodeListBytes good =
      BuildNodeListRecord(AttachHeader("R", "C:\\FILES\\A.ZIP", kNode1), 0, "1.MSG");
  // This filler does not parse and is skipped, and the good record behind it must still be found.
  std::string list = std::string(250, 'G');  // no marker
  list += std::string(good.begin(), good.end());
  // This piece stops short of a whole record, so B.ZIP must not turn up in the box list below.
  list += "C:\\FILES\\B.ZIP ;F  1.M";  // torn
  tree.Write(kList1, list);
  // Stray files in FLAGS: a file without extension, another node's flag, a directory.
  tree.Write(std::string(kFlags) + "README", "");
  // This flag leads BusyLists to a list that does not exist, which counts as naming no files, so
  // A.ZIP is handled as usual.
  tree.Write(std::string(kFlags) + "12345678.BSY", "");
  tree.MakeDir(std::string(kFlags) + "SUB.DIR");
  AnalyseAttachFiles(*ctx);
  EXPECT_FALSE(InNetmail("1.MSG"));
  EXPECT_EQ(tree.Read(std::string(kBoxes) + "024SS001.00\\tobesent.$$$"), "C:\\FILES\\A.ZIP\r\n");
  // Cleaning up removes the node list alone; entries with another extension or none stay.
  EXPECT_EQ(tree.List(kFlags), (std::vector<std::string>{"12345678.BSY", "README", "SUB.DIR"}));
}

}  // namespace
}  // namespace zelt
