/*
 * Runs CheckBases over a simulated node tree and compares the exact console and log text, then
 * looks at which base files are left. The first test has a terminal and FULLLOG and covers missing
 * files, an empty base and a corrupt one. The second has neither and makes one base fail to open.
 */
#include "commands/check.h"

#include <gtest/gtest.h>

#include "base_files.h"

namespace zelt {
namespace {

using namespace testing_base;

TEST(CheckTest, ReportsMissingFilesAndDeletesCorruptBases) {
  NodeTree tree;
  tree.WriteConfig("FULLLOG\r\n");
  auto ctx = tree.Context();
  tree.host.terminal = true;
  tree.Write("C:\\FILES\\THERE.ZIP", "x");
  // 2:5020/1: two missing files, one present, and a free record whose file is gone too.
  tree.Write(kNormalBase, Record(kToday, "^C:\\BOX\\A.ZIP") + Record(0, "C:\\FILES\\FREE.ZIP") +
                              Record(kToday, "C:\\FILES\\THERE.ZIP") +
                              Record(kToday, "C:\\FILES\\B.ZIP"));
  // 2:5020/1.5 holds nothing; 2:5020/2 is 170 bytes long.
  const std::string pointBase = std::string(kBase) + "024SS001.05";
  const std::string corrupt = std::string(kBase) + "024SS002.00";
  tree.Write(pointBase, "");
  // Ten stray bytes after one 160-byte record leave a length that is no multiple of the record
  // size, which marks the base as corrupt.
  tree.Write(corrupt, Record(kToday, "C:\\FILES\\THERE.ZIP") + std::string(10, 'z'));

  CheckBases(*ctx);

  const std::string blanks(14, ' ');
  // The line feed after the first progress text keeps the report from overwriting it; the second
  // report of the same base needs none. FREE.ZIP is absent because its record has date 0.
  EXPECT_EQ(tree.host.console, "Check box for 2:5020/1.0" + blanks + "\r" + "\n" +
                                   "File ^C:\\BOX\\A.ZIP not available!\n"
                                   "File C:\\FILES\\B.ZIP not available!\n"
                                   "Check box for 2:5020/1.5" +
                                   blanks + "\r" + "Check box for 2:5020/2.0" + blanks + "\r" +
                                   std::string(51, ' ') + "\n");
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Check box for 2:5020/1\r\n"
            "# ##:##:##  File ^C:\\BOX\\A.ZIP not available!\r\n"
            "# ##:##:##  File C:\\FILES\\B.ZIP not available!\r\n"
            "# ##:##:##  Check box for 2:5020/1.5\r\n"
            "# ##:##:##  Check box for 2:5020/2\r\n");
  // Only a broken length costs a base its file: zero records are still whole records, so the empty
  // one stays.
  EXPECT_FALSE(tree.Exists(corrupt));
  EXPECT_TRUE(tree.Exists(pointBase));
  // Reported records stay live.
  EXPECT_EQ(Records(tree.Read(kNormalBase))[0].attachDate, kToday);
}

TEST(CheckTest, UnreadableBaseIsPassedOverAndTheTableStaysQuietWithoutFullLog) {
  NodeTree tree;
  tree.WriteConfig();
  auto ctx = tree.Context();
  tree.Write(kNormalBase, Record(kToday, "C:\\FILES\\GONE.ZIP"));
  tree.Write(kHoldBase, Record(kToday, "C:\\FILES\\GONE.ZIP"));
  // Both bases record the same missing file, so a single report line shows that the normal base
  // was passed over and the hold base still checked.
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "BASE\\024SS001.00");
  CheckBases(*ctx);
  // Not a terminal: the report lines alone, without the progress and its line ends.
  EXPECT_EQ(tree.host.console, "File C:\\FILES\\GONE.ZIP not available!\n");
  // The heading is logged even for the base that cannot be opened, while the missing file reaches
  // only the console.
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Check box for 2:5020/1\r\n"
            "# ##:##:##  Check box for 2:5020/1\r\n");
}

}  // namespace
}  // namespace zelt
