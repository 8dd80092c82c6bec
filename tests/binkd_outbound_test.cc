// A node whose mailer is binkd: the attaches go into the stations' flow files of binkd's
// outbound, which the whole program reads and changes as the T-Mail lists are.
#include <gtest/gtest.h>

#include <filesystem>

#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kPoint{2, 5020, 1, 7};
const FidoAddress kOtherZone{3, 634, 12, 0};
// Net 5020 and node 1 as binkd names them.
const char kFlow1[] = "C:\\FIDO\\OUTBOUND\\139c0001.flo";
const char kBusy1[] = "C:\\FIDO\\OUTBOUND\\139c0001.bsy";
const std::string kWork1 = std::string(kBoxes) + "024SS001.00\\ZELT";

class BinkdOutbound : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeDir("C:\\FIDO\\OUTBOUND");
    // Node 1 takes its files in its box.
    tree.WriteConfig(
        "MAILER BINKD\r\nBSO C:\\FIDO\\OUTBOUND\\\r\nROBOT Filer\r\nNODE 2:5020/1 -F5\r\n");
  }
  std::string HostOf(const std::string& dos) const { return tree.HostPath(dos); }

  NodeTree tree;
};

TEST_F(BinkdOutbound, ScanNamesEveryFileAndTheLetterPacketInTheFlowFile) {
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "x");
  tree.Write("C:\\FILES\\Y.ZIP", "y");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\OUT\\0000FFFF.MO0", kNode1),
               "A letter for you\r");
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FILES\\Y.ZIP", kNode1));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0) << tree.host.console;
  EXPECT_EQ(tree.Read(kFlow1), "^" + HostOf(kWork1 + "\\58zelt58.pkt") + "\n^" +
                                   HostOf(kWork1 + "\\0000FFFF.MO0") + "\n^" +
                                   HostOf(kWork1 + "\\Y.ZIP") + "\n");
  EXPECT_FALSE(tree.Exists(kBusy1));
  EXPECT_FALSE(tree.Exists(std::string(kBoxes) + "024SS001.00\\tobesent.$$$"));
}

TEST_F(BinkdOutbound, PointsAndOtherZonesHaveTheirOwnDirectories) {
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  tree.Write("C:\\FIDO\\PASS\\Z.ZIP", "z");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kPoint));
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\Z.ZIP", kOtherZone));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\OUTBOUND\\139c0001.pnt\\00000007.flo"));
  // 634 and 12 in hex, in the zone's directory named after the outbound as it is spelled.
  EXPECT_TRUE(std::filesystem::exists(tree.root + "/c/FIDO/OUTBOUND.003/027a000c.flo"));
}

TEST_F(BinkdOutbound, KillFreesWhatBinkdSentAndKeepsWhatWaits) {
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "x");
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.TU0", "w");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\OUT\\0000FFFF.MO0", kNode1));
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FIDO\\OUT\\0000FFFF.TU0", kNode1));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  const std::string sent = HostOf(kWork1 + "\\0000FFFF.MO0");
  const std::string waits = HostOf(kWork1 + "\\0000FFFF.TU0");
  // binkd sent X: its line marked, its file deleted; a tosser's line beside stays as it is.
  std::filesystem::remove(sent);
  tree.Write(kFlow1, "~" + sent + "\n^" + waits + "\n#/var/spool/ftn/out/0000ffff.mo0\n");
  ASSERT_EQ(tree.Run({"-KILL"}), 0);
  EXPECT_EQ(tree.Read(kFlow1), "^" + waits + "\n#/var/spool/ftn/out/0000ffff.mo0\n");
  const std::string view =
      (tree.host.console.clear(), tree.Run({"-VIEW", "2:5020/1"}), tree.host.console);
  EXPECT_NE(view.find("0000FFFF.TU0"), std::string::npos) << view;
  EXPECT_EQ(view.find("0000FFFF.MO0"), std::string::npos) << view;
  // Sent too, the flow file goes with its last line.
  std::filesystem::remove(waits);
  tree.Write(kFlow1, "~" + waits + "\n");
  ASSERT_EQ(tree.Run({"-KILL"}), 0);
  EXPECT_FALSE(tree.Exists(kFlow1));
}

TEST_F(BinkdOutbound, AStandingBusyMarkLeavesTheStationAlone) {
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode1));
  tree.Write(kBusy1, "4242\n");
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_TRUE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_FALSE(tree.Exists(kFlow1));
  EXPECT_EQ(tree.Read(kBusy1), "4242\n");
  EXPECT_NE(tree.host.console.find("Station 2:5020/1.0 online - skipped!"), std::string::npos);
  // One a ZELT left that no longer runs is taken away.
  tree.Write(kBusy1, "999999999 ZELT");
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_TRUE(tree.Exists(kFlow1));
  EXPECT_FALSE(tree.Exists(kBusy1));
}

}  // namespace
}  // namespace zelt
