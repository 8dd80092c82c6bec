#include "commands/touch.h"

#include <gtest/gtest.h>

#include "base_files.h"

namespace zelt {
namespace {

using namespace testing_base;

class TouchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig("FULLLOG\r\n");
    ctx = tree.Context();
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(TouchTest, RecordsEveryListedEntryWithTodaysDate) {
  tree.host.terminal = true;
  // CR LF, a lone LF and a lone CR each end a line; an empty line and the packet are skipped.
  tree.Write(kNormalList,
             "^C:\\FIDO\\BOXES\\024SS001.00\\58ZELT58.PKT\r\n"
             "C:\\FILES\\A.ZIP\r\n"
             "\r\n"
             "^c:\\fido\\boxes\\024ss001.00\\zelt\\b.zip 123\n"
             "C:\\FILES\\C.ZIP\r");
  tree.Write(kNormalBase, Record(100, "C:\\FILES\\A.ZIP", 1) + Record(0, "C:\\OLD.ZIP") +
                              Record(50, "C:\\FILES\\X.ZIP"));
  tree.Write(kHoldList, ListOf({"C:\\FILES\\H.ZIP"}));
  tree.MakeDir(std::string(kBoxes) + "JUNK");
  // A directory of another name with a list of its own is no box: it makes no base file.
  tree.Write(std::string(kBoxes) + "OUTGOING\\tobesent.$$$", "C:\\FILES\\O.ZIP\r\n");

  TouchBoxes(*ctx);

  std::vector<AttachRecord> normal = Records(tree.Read(kNormalBase));
  ASSERT_EQ(normal.size(), 4u);
  EXPECT_EQ(normal[0].Entry(), "C:\\FILES\\A.ZIP");
  EXPECT_EQ(normal[0].attachDate, kToday);
  EXPECT_EQ(normal[0].kind, 0);  // a refreshed arcmail record turns into a file record
  EXPECT_EQ(normal[1].Entry(), "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\B.ZIP");  // the free slot
  EXPECT_EQ(normal[1].attachDate, kToday);
  EXPECT_EQ(normal[2].Entry(), "C:\\FILES\\X.ZIP");  // no longer listed: left as it was
  EXPECT_EQ(normal[2].attachDate, 50);
  EXPECT_EQ(normal[3].Entry(), "C:\\FILES\\C.ZIP");
  std::vector<AttachRecord> hold = Records(tree.Read(kHoldBase));
  ASSERT_EQ(hold.size(), 1u);
  EXPECT_EQ(hold[0].Entry(), "C:\\FILES\\H.ZIP");

  // A.ZIP re-dated, B.ZIP, C.ZIP and H.ZIP new: four records written.
  EXPECT_EQ(ctx->counters.filesTouched, 4);
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Touch files to 2:5020/1\r\n"
            "# ##:##:##  File C:\\FILES\\A.ZIP\r\n"
            "# ##:##:##  File C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\B.ZIP\r\n"
            "# ##:##:##  File C:\\FILES\\C.ZIP\r\n"
            "# ##:##:##  Touch files to 2:5020/1\r\n"
            "# ##:##:##  File C:\\FILES\\H.ZIP\r\n");
  const std::string progress = "Touching box for 2:5020/1.0" + std::string(25, ' ') + "\r";
  EXPECT_EQ(tree.host.console, progress + progress + std::string(53, ' ') + "\n");
  EXPECT_FALSE(tree.Exists(std::string(kBase) + "JUNK"));
  EXPECT_FALSE(tree.Exists(std::string(kBase) + "OUTGOING"));
  EXPECT_TRUE(tree.List(kTmp).empty());
}

TEST_F(TouchTest, ListWithOnlyThePacketAddsNothing) {
  tree.Write(kNormalList, ListOf({"^C:\\FIDO\\BOXES\\024SS001.00\\58ZELT58.PKT"}));
  TouchBoxes(*ctx);
  EXPECT_EQ(ctx->counters.filesTouched, 0);
  EXPECT_EQ(tree.LogText(), "");
  EXPECT_EQ(tree.Read(kNormalBase), "");
}

TEST_F(TouchTest, OnlineNodeIsAnnouncedAndSkipped) {
  tree.Write(kNormalList, ListOf({"C:\\FILES\\A.ZIP"}));
  tree.Write(std::string(kFlags) + AddressHashName(kNode) + ".BSY", "");
  TouchBoxes(*ctx);
  EXPECT_FALSE(tree.Exists(kNormalBase));
  // Not a terminal: no progress line and no blanks that clear it.
  EXPECT_EQ(tree.host.console, "Station 2:5020/1.0 online - skipped!\n");
}

TEST_F(TouchTest, BaseFileIsReplacedOnlyByAWholeWorkCopy) {
  const std::string old = Record(100, "C:\\FILES\\A.ZIP");
  const std::string workCopy = std::string(kTmp) + "024SS001.00";
  tree.Write(kNormalList, ListOf({"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP"}));

  // The work copy cannot be put in place: the base file must still be there, unchanged.
  tree.Write(kNormalBase, old);
  tree.host.Fail(HostOp::kRename, dos_error::kAccessDenied, "TMP\\024SS001.00");
  TouchBox(*ctx, "024SS001.00");
  EXPECT_EQ(tree.Read(kNormalBase), old);
  EXPECT_FALSE(tree.Exists(workCopy));

  // A work copy left behind by an earlier run never stands in for a base file that could
  // not be copied.
  tree.host.ClearFailures();
  tree.Write(workCopy, Record(5, "C:\\STALE.ZIP"));
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "BASE\\024SS001.00");
  TouchBox(*ctx, "024SS001.00");
  EXPECT_EQ(tree.Read(kNormalBase), old);
  EXPECT_FALSE(tree.Exists(workCopy));

  tree.host.ClearFailures();
  TouchBox(*ctx, "024SS001.00");
  std::vector<AttachRecord> records = Records(tree.Read(kNormalBase));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].attachDate, kToday);
  EXPECT_EQ(records[1].Entry(), "C:\\FILES\\B.ZIP");
}

}  // namespace
}  // namespace zelt
