// A box's list as binkd's flow file: host paths, LF line ends, the lines of other programs
// and those binkd marked sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "node_tree.h"
#include "store/tobesent_list.h"

namespace zelt {
namespace {

const FidoAddress kNode{2, 5020, 1, 0};
const char kFlow[] = "C:\\FIDO\\OUTBOUND\\139c0001.flo";

class FlowListTest : public ::testing::Test {
 protected:
  FlowListTest() {
    tree.MakeDir("C:\\FIDO\\OUTBOUND");
    tree.WriteConfig("MAILER BINKD\r\nBSO C:\\FIDO\\OUTBOUND\\\r\n");
    ctx = tree.Context();
    paths = NodeBoxPaths(*ctx, kNode, false);
    root = tree.root + "/c";
  }
  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
  BoxPaths paths;
  std::string root;  // where drive C lies on the host
};

TEST_F(FlowListTest, ItsLinesAreHostPathsAndTheOthersStandAsTheyAre) {
  EXPECT_EQ(paths.list, kFlow);
  EXPECT_EQ(paths.packet, "C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\58zelt58.pkt");
  tree.Write("C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.ZIP", "a");
  tree.Write("C:\\Files\\Docs\\b.txt", "b");
  const std::string tosser = "#/var/spool/ftn/Out/0000ffff.mo0\n";
  const std::string sent = "~" + root + "/FIDO/old.zip\n";
  tree.Write(kFlow, tosser + sent);
  ToBeSentList list(*ctx, paths);
  EXPECT_EQ(list.Put("^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.ZIP", PutMode::kArcmail).outcome,
            PutOutcome::kAdded);
  // The file stays where it lies, on disk in its own case.
  EXPECT_EQ(list.Put("C:\\FILES\\DOCS\\B.TXT", PutMode::kFile).outcome, PutOutcome::kAdded);
  EXPECT_EQ(list.Put("^c:\\fido\\boxes\\024ss001.00\\zelt\\a.zip", PutMode::kFile).outcome,
            PutOutcome::kListed);
  tree.Write("C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\58zelt58.pkt", "p");
  EXPECT_TRUE(list.PutPacketLine().ok());
  EXPECT_TRUE(list.PutPacketLine().ok());
  const std::string a = "^" + root + "/FIDO/BOXES/024SS001.00/ZELT/A.ZIP\n";
  const std::string b = root + "/Files/Docs/b.txt\n";
  const std::string packet = "^" + root + "/FIDO/BOXES/024SS001.00/ZELT/58zelt58.pkt\n";
  EXPECT_EQ(tree.Read(kFlow), packet + tosser + sent + a + b);
  // The tosser's bundle lies on no mapped drive: its entry is the host path in DOS form.
  EXPECT_EQ(
      list.Entries().entries,
      (std::set<std::string>{"^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\58ZELT58.PKT",
                             "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.ZIP", "C:\\FILES\\DOCS\\B.TXT",
                             "\\VAR\\SPOOL\\FTN\\OUT\\0000FFFF.MO0"}));
}

TEST_F(FlowListTest, ACutDropsTheKilledAndTheSentLinesAndAnEmptyFlowFileGoes) {
  const std::string a = "^" + root + "/FIDO/BOXES/024SS001.00/ZELT/A.ZIP\n";
  const std::string other = "/srv/files/Other.zip\n";
  tree.Write(kFlow, "~" + root + "/FIDO/x.zip\n" + a + other + a);
  const EntriesCut cut =
      ToBeSentList(*ctx, paths).Cut({"^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.ZIP"});
  ASSERT_TRUE(cut.removed);
  EXPECT_EQ(*cut.removed,
            (std::map<std::string, int32_t>{{"^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.ZIP", 2}}));
  EXPECT_EQ(tree.Read(kFlow), other);
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUTBOUND\\zeltflo.$$$"));
  tree.Write(kFlow, "~" + other);
  EXPECT_TRUE(ToBeSentList(*ctx, paths).Cut({}).removed);
  EXPECT_FALSE(tree.Exists(kFlow));
}

TEST_F(FlowListTest, AFlowFileThatCannotBeReadKeepsEverything) {
  const std::string a = "^" + root + "/FIDO/BOXES/024SS001.00/ZELT/A.ZIP\n";
  tree.Write(kFlow, a);
  tree.host.Fail(HostOp::kRead, dos_error::kGeneralFailure, "139c0001.flo");
  ToBeSentList list(*ctx, paths);
  EXPECT_NE(list.Entries().error, 0);
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "139c0001.flo");
  EXPECT_FALSE(list.Cut({"^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.ZIP"}).removed);
  EXPECT_EQ(tree.Read(kFlow), a);
  // A flow file that is not there names nothing: everything it named was sent.
  tree.host.ClearFailures();
  std::filesystem::remove(tree.HostPath(kFlow));
  const ListedEntries none = list.Entries();
  EXPECT_EQ(none.error, 0);
  EXPECT_TRUE(none.entries.empty());
}

}  // namespace
}  // namespace zelt
