#include "commands/view.h"

#include <gtest/gtest.h>

#include "base_files.h"
#include "fido/text.h"

namespace zelt {
namespace {

using namespace testing_base;

// Repeated here because the headers in view.cc sit in an unnamed namespace; a new wording must go
// into both places.
const std::string kNormalHeader =
    "     File on attach                              Attach date  Size";
const std::string kHoldHeader =
    "     File on hold                                Attach date  Size";
const std::string kRule(68, '-');
// Closes a section in log and answer file; the console closes with the full 68.
const std::string kShortRule(67, '-');

std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// One stamp per LogLine call, not per line: an item that itself ends in \r\n yields an unstamped
// blank line after it.
std::string Stamped(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "# ##:##:##  " + line + "\r\n";
  return text;
}

class ViewTest : public ::testing::Test {
 protected:
  void Start(const std::string& config = "FULLLOG\r\n") {
    tree.WriteConfig(config);
    ctx = tree.Context();
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

// The row and total forms differ below 1000 bytes, by the blank; from 1000 on and for a missing
// file they are equal.
TEST(ViewTextTest, SizeTextAndShownName) {
  struct Case {
    int64_t size;
    const char* row;
    const char* total;
  } cases[] = {{0, "0 ", "0"},
               {999, "999 ", "999"},
               {1000, "1.0K", "1.0K"},
               {1999, "1.9K", "1.9K"},
               {12345, "12.3K", "12.3K"},
               {1234567, "1234.5K", "1234.5K"},
               {-1, "   N/A ", "   N/A "}};
  for (const Case& c : cases) {
    EXPECT_EQ(SizeText(c.size, true), c.row) << c.size;
    EXPECT_EQ(SizeText(c.size, false), c.total) << c.size;
  }
  // Totals over 2 GB are not cut to 32 bits.
  EXPECT_EQ(SizeText(int64_t{5000000000}, false), "5000000.0K");

  const std::string forty = "C:\\" + std::string(32, 'D') + "\\A.ZI";
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(ShownEntryName(forty), forty);
  // One over the limit: 41 - 35 = 6, so the tail starts at index 6, and 3 + 4 + 35 makes 42,
  // longer than the name itself.
  const std::string fortyOne = forty + "P";
  EXPECT_EQ(ShownEntryName(fortyOne), "C:\\...." + fortyOne.substr(6));
  EXPECT_EQ(ShownEntryName(fortyOne).size(), 42u);
}

TEST_F(ViewTest, TableOnConsoleLogAndAnswerFile) {
  Start();
  const std::string exact = "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A999.ZIP";  // 40: shown whole
  const std::string deep = "C:\\FILES\\LEVEL001\\LEVEL002\\LEVEL003\\LEVEL004\\LEVEL005\\BI.ZIP";
  ASSERT_EQ(deep.size(), 60u);
  const std::string missing = "C:\\FILES\\NOFILE.ZIP";
  const std::string held = "C:\\FILES\\H1999.ZIP";
  // The ^ belongs to the entry, not to the file's name on disk.
  tree.Write(exact.substr(1), std::string(999, 'a'));
  tree.Write(deep, std::string(1000, 'b'));
  tree.Write(held, std::string(1999, 'c'));
  tree.Write("C:\\FILES\\GONE.ZIP", "x");

  // The first live record has left the list; the free one is listed but free.
  tree.Write(kNormalBase, Record(kToday, "C:\\FILES\\GONE.ZIP") + Record(kToday, exact) +
                              Record(0, "C:\\FILES\\GONE.ZIP") +
                              Record(DayNumber(5, 12, 1995), deep) + Record(kToday, missing));
  // GONE.ZIPX begins with GONE.ZIP, so a match on part of an entry would show a row too many. deep
  // stands before exact here but after it in the base, whose order the rows follow.
  tree.Write(kNormalList, ListOf({deep, "C:\\FILES\\GONE.ZIPX", exact, missing}));
  tree.Write(kHoldBase, Record(kToday, held));
  // A leading \n and a closing \r without \n must still leave the entry readable.
  tree.Write(kHoldList, "\n" + held + "\r");

  const std::string answerPath = std::string(kTmp) + "answer.zlt";
  int answer = tree.host.Open(answerPath, OpenMode::kReadWriteCreate);
  ASSERT_GT(answer, 0);
  ViewAttaches(*ctx, kNode, answer);
  tree.host.Close(answer);

  const std::string row1 = "  1 " + exact + std::string(5, ' ') + "22 Dec 2026    999 ";
  // The last 35 of 60 characters start at index 25, the final 2 of LEVEL002.
  const std::string row2 =
      "  2 C:\\....2\\LEVEL003\\LEVEL004\\LEVEL005\\BI.ZIP   05 Dec 1995    1.0K";
  const std::string row3 = "  3 " + missing + std::string(26, ' ') + "22 Dec 2026    N/A ";
  const std::string row4 = "  4 " + held + std::string(27, ' ') + "22 Dec 2026    1.9K";
  for (const std::string* row : {&row1, &row2, &row3, &row4}) EXPECT_EQ(row->size(), 68u);

  // 999 + 1000 = 1999 bytes give 1.9K; the missing file is counted but adds nothing. With the held
  // 1999 bytes the node has 3998, hence 3.9K.
  const std::string normalTotals = "Total files:3      Total size:1.9K";
  const std::string holdTotals = "Total files:1      Total size:1.9K";
  EXPECT_EQ(tree.host.console,
            Joined({"Search attach base for 2:5020/1.0", kNormalHeader, kRule, row1, row2, row3,
                    kRule, normalTotals, kHoldHeader, kRule, row4, kRule, holdTotals,
                    "Total files for node:4   Size:3.9K", ""},
                   "\n"));
  EXPECT_EQ(tree.LogText(),
            Stamped({"Search attach base for 2:5020/1.0", kNormalHeader, kRule, row1, row2, row3,
                     kShortRule, normalTotals, kHoldHeader, kRule, row4, kShortRule, holdTotals,
                     "Total files for node:4    Size:3.9K\r\n"}));
  // The search line goes to console and log, not to the answer file.
  EXPECT_EQ(tree.Read(answerPath),
            Joined({kNormalHeader, kRule, row1, row2, row3, kShortRule, normalTotals, kHoldHeader,
                    kRule, row4, kShortRule, holdTotals, "Total files for node:4    Size:3.9K"},
                   "\r"));
}

// Both sections end early, without header or section totals, yet the node totals still appear on
// the console.
TEST_F(ViewTest, NodeWithoutBaseFiles) {
  Start("");
  ViewAttaches(*ctx, FidoAddress{1, 100, 200, 0}, 0);
  EXPECT_EQ(tree.host.console,
            "Search attach base for 1:100/200.0\n"
            "Normal attach base not found.\n"
            "Hold attach base not found.\n"
            "Total files for node:0   Size:0\n\n");
  // The node totals go to the log only with FULLLOG.
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Search attach base for 1:100/200.0\r\n"
            "# ##:##:##  Normal attach base not found.\r\n"
            "# ##:##:##  Hold attach base not found.\r\n");
}

// Without a list no record counts as waiting, so the opening and closing rules meet.
TEST_F(ViewTest, MissingListShowsHeadersAndNoRows) {
  Start("");
  tree.Write(kNormalBase, Record(kToday, "C:\\FILES\\A.ZIP"));
  ViewAttaches(*ctx, kNode, 0);
  EXPECT_EQ(tree.host.console,
            Joined({"Search attach base for 2:5020/1.0", kNormalHeader, kRule, kRule,
                    "Total files:0      Total size:0", "Hold attach base not found.",
                    "Total files for node:0   Size:0", ""},
                   "\n"));
}

TEST_F(ViewTest, OwnBoxListServesBothSections) {
  tree.MakeDir("C:\\FIDO\\SPECIAL");
  Start("NODE 2:5020/1 -F10 C:\\FIDO\\SPECIAL\r\n");
  // One list names both files; the base that holds the record decides the section, so A is row 1
  // and B row 2.
  tree.Write("C:\\FIDO\\SPECIAL\\tobesent.$$$", ListOf({"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP"}));
  // The lists under FILEBOXES are not consulted.
  tree.Write(kNormalList, ListOf({"C:\\FILES\\X.ZIP"}));
  tree.Write(kNormalBase, Record(kToday, "C:\\FILES\\A.ZIP") + Record(kToday, "C:\\FILES\\X.ZIP"));
  tree.Write(kHoldBase, Record(kToday, "C:\\FILES\\B.ZIP"));
  ViewAttaches(*ctx, kNode, 0);
  const std::string& out = tree.host.console;
  EXPECT_NE(out.find("  1 C:\\FILES\\A.ZIP "), std::string::npos) << out;
  EXPECT_NE(out.find("  2 C:\\FILES\\B.ZIP "), std::string::npos) << out;
  EXPECT_EQ(out.find("X.ZIP"), std::string::npos) << out;
  // Neither file was written to disk: two rows, no bytes.
  EXPECT_NE(out.find("Total files for node:2   Size:0\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace zelt
