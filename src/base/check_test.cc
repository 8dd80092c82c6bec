/*
 * Runs CheckBases over a simulated node tree and compares console, log and files with the exact
 * text expected. Each test writes base files as joined records and then makes one call, which
 * walks the base directory and hands each box base to CheckBase. The first test has a terminal and
 * FULLLOG, the second neither, so together they show which lines depend on these two.
 */
#include "base/check.h"

#include <gtest/gtest.h>

#include "base_files.h"

namespace zelt {
namespace {

using namespace testing_base;

TEST(CheckTest, ReportsMissingFilesCutsBrokenTailsAndLeavesOtherFilesAlone) {
  NodeTree tree;
  tree.WriteConfig("FULLLOG\r\n");
  auto ctx = tree.Context();
  // On a terminal the progress texts reach the console as well, so the expected text holds their
  // carriage returns.
  tree.host.terminal = true;
  tree.Write("C:\\FILES\\THERE.ZIP", "x");
  // 2:5020/1: two missing files, one present, and a free record whose file is gone too.
  tree.Write(kNormalBase, Record(kToday, "^C:\\BOX\\A.ZIP") + Record(0, "C:\\FILES\\FREE.ZIP") +
                              Record(kToday, "C:\\FILES\\THERE.ZIP") +
                              Record(kToday, "C:\\FILES\\B.ZIP"));
  // 2:5020/1.5 holds nothing; 2:5020/2 has two whole records and 10 stray bytes.
  const std::string pointBase = std::string(kBase) + "024SS001.05";
  const std::string broken = std::string(kBase) + "024SS002.00";
  // Kept apart from the stray bytes so that the file can be compared with it after the cut.
  const std::string whole =
      Record(kToday, "C:\\FILES\\THERE.ZIP") + Record(kToday, "C:\\FILES\\GONE.ZIP");
  tree.Write(pointBase, "");
  tree.Write(broken, whole + std::string(10, 'z'));
  // Not a box name: the operator's own file.
  const std::string readme = std::string(kBase) + "README.TXT";
  tree.Write(readme, "my notes");

  CheckBases(*ctx);

  // As many blanks as CheckBases puts behind the address; they wipe the rest of a longer line
  // shown before.
  const std::string blanks(14, ' ');
  // The lone line end comes from CheckBase before its first missing file, so the point base, which
  // misses nothing, has none. The tail is cut before CheckBase runs, which puts that report ahead
  // of the line end.
  EXPECT_EQ(tree.host.console,
            "Check box for 2:5020/1.0" + blanks + "\r" + "\n" +
                "File ^C:\\BOX\\A.ZIP not available!\n"
                "File C:\\FILES\\B.ZIP not available!\n"
                "Check box for 2:5020/1.5" +
                blanks + "\r" + "Check box for 2:5020/2.0" + blanks + "\r" +
                "Base file C:\\FIDO\\BASE\\024SS002.00 had a broken tail of 10 bytes: cut to 2 "
                "records\n"
                "\n"
                "File C:\\FILES\\GONE.ZIP not available!\n"
                "C:\\FIDO\\BASE\\README.TXT is no base file: left alone\n" +
                std::string(51, ' ') + "\n");
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Check box for 2:5020/1\r\n"
            "# ##:##:##  File ^C:\\BOX\\A.ZIP not available!\r\n"
            "# ##:##:##  File C:\\FILES\\B.ZIP not available!\r\n"
            "# ##:##:##  Check box for 2:5020/1.5\r\n"
            "# ##:##:##  Check box for 2:5020/2\r\n"
            "# ##:##:##  Base file C:\\FIDO\\BASE\\024SS002.00 had a broken tail of 10 bytes: "
            "cut to 2 records\r\n"
            "# ##:##:##  File C:\\FILES\\GONE.ZIP not available!\r\n"
            "# ##:##:##  C:\\FIDO\\BASE\\README.TXT is no base file: left alone\r\n");
  EXPECT_EQ(tree.Read(broken), whole);
  EXPECT_EQ(tree.Read(readme), "my notes");
  // An empty base has no broken tail, as 0 divides evenly, and is left in place.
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
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "BASE\\024SS001.00");
  CheckBases(*ctx);
  // Not a terminal: the report lines alone, without the progress and its line ends.
  EXPECT_EQ(tree.host.console, "File C:\\FILES\\GONE.ZIP not available!\n");
  // The box line is logged before the base is opened, so the base that fails to open still has
  // one. Its missing file goes unreported, which is why two boxes give one console line.
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Check box for 2:5020/1\r\n"
            "# ##:##:##  Check box for 2:5020/1\r\n");
}

}  // namespace
}  // namespace zelt
