/*
 * Checks the queue report at two levels: ReadQueues is called directly for order, counts and
 * dates, and whole -STAT and -VIEW runs are checked for their status, console table and JSON. The
 * fixture writes bases, lists and files for three nodes into a fresh NodeTree before each of its
 * tests; the own box test builds a tree of its own. Dates are set relative to kToday, and the
 * expected texts spell them out, so the two must agree.
 */
#include "stat/queue_report.h"

#include <gtest/gtest.h>

#if ZELT_HAVE_JSON_PARSER
#include <nlohmann/json.hpp>
#endif

#include "base_files.h"
#include "fido/box_name.h"

namespace zelt {
namespace {

using namespace testing_base;

const FidoAddress kOther{21, 4, 200, 0};
const std::string kOtherBox = std::string(kBoxes) + "0L004068.00";     // 21:4/200
const std::string kListOnlyBox = std::string(kBoxes) + "024SS003.00";  // 2:5020/3

// Three nodes in two zones: one waiting ten days (a file gone, a hold attach, one already
// sent), one in another zone whose station is online, one whose list no record stands for.
class QueueReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The box paths above have this name written in. Checking it first makes a change of naming
    // fail here, not as a node missing from the report.
    ASSERT_EQ(BoxName(kOther), "0L004068.00");
    tree.WriteConfig("AKA 21:4/177\r\n");
    tree.Write("C:\\FILES\\A.ZIP", std::string(1234, 'a'));
    tree.Write("C:\\FILES\\H.ZIP", std::string(10, 'h'));
    // B.ZIP is on the list and in the base but is never written, so its size is unknown. C.ZIP
    // below is the reverse of a waiting attach: recorded, but on no list, which is how a sent one
    // looks.
    tree.Write(kNormalList, ListOf({"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP"}));
    tree.Write(kNormalBase, Record(kToday - 10, "C:\\FILES\\A.ZIP") +
                                Record(kToday - 2, "C:\\FILES\\B.ZIP") +
                                Record(kToday - 1, "C:\\FILES\\C.ZIP"));
    tree.Write(kHoldList, ListOf({"C:\\FILES\\H.ZIP"}));
    tree.Write(kHoldBase, Record(kToday - 5, "C:\\FILES\\H.ZIP"));

    // The entry carries a leading "^" that is no part of the path, so substr(1) gives the file to
    // write. The record has kind 1, which the report shows as arcmail.
    const std::string bundle = "^" + kOtherBox + "\\ZELT\\0000FFFF.MO0";
    tree.Write(bundle.substr(1), std::string(2000, 'm'));
    tree.Write(kOtherBox + "\\tobesent.$$$", ListOf({bundle}));
    tree.Write(std::string(kBase) + "0L004068.00", Record(kToday - 3, bundle, 1));
    // The CRC name of 21:4/200, as T-Mail flags it.
    tree.Write(std::string(kFlags) + "84406834.BSY", "");

    tree.Write("C:\\FILES\\OTHER.ZIP", "x");
    // No base is written for this node, so its one attach has no date.
    tree.Write(kListOnlyBox + "\\tobesent.$$$", ListOf({"C:\\FILES\\OTHER.ZIP"}));
  }

  NodeTree tree;
};

TEST_F(QueueReportTest, EveryNodeOldestFirstWithItsAttaches) {
  auto ctx = tree.Context();
  const std::vector<NodeQueue> queues = ReadQueues(*ctx);
  ASSERT_EQ(queues.size(), 3u);
  EXPECT_EQ(queues[0].address, (FidoAddress{2, 5020, 1, 0}));
  EXPECT_EQ(queues[1].address, kOther);
  EXPECT_EQ(queues[2].address, (FidoAddress{2, 5020, 3, 0}));

  // A.ZIP, B.ZIP and H.ZIP wait; C.ZIP is sent. B.ZIP is gone: no bytes.
  EXPECT_EQ(queues[0].Waiting(), 3);
  // 1234 bytes of A.ZIP and 10 of H.ZIP; B.ZIP adds nothing, and C.ZIP is not listed.
  EXPECT_EQ(queues[0].WaitingBytes(), 1244);
  EXPECT_EQ(queues[0].Oldest(), kToday - 10);
  EXPECT_FALSE(queues[0].online);
  EXPECT_TRUE(queues[1].online);
  EXPECT_EQ(queues[2].Waiting(), 1);
  // With no date to go by the node sorts last, though its attach still counts as waiting.
  EXPECT_EQ(queues[2].Oldest(), 0);
}

// A line recorded in one base looks unrecorded to the other. Were it added again for that side,
// the count would be above 3 and the bytes above 2 + 3 + 4 = 9. The oldest day comes from the hold
// base, so both bases must have been read.
TEST(QueueReportOwnBoxTest, AnOwnBoxsOneListCountsEachLineOnce) {
  NodeTree tree;
  const std::string own = "C:\\FIDO\\SPECIAL\\";
  tree.WriteConfig("NODE 2:5020/1 " + own + "\r\n");
  tree.Write("C:\\FILES\\A.ZIP", "aa");
  tree.Write("C:\\FILES\\H.ZIP", "hhh");
  tree.Write("C:\\FILES\\X.ZIP", "xxxx");
  // One list for both bases, and a line that neither records.
  tree.Write(own + "tobesent.$$$",
             ListOf({"C:\\FILES\\A.ZIP", "C:\\FILES\\H.ZIP", "C:\\FILES\\X.ZIP"}));
  tree.Write(kNormalBase, Record(kToday - 1, "C:\\FILES\\A.ZIP"));
  tree.Write(kHoldBase, Record(kToday - 2, "C:\\FILES\\H.ZIP"));
  auto ctx = tree.Context();
  const std::vector<NodeQueue> queues = ReadQueues(*ctx);
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].Waiting(), 3);
  EXPECT_EQ(queues[0].WaitingBytes(), 9);
  EXPECT_EQ(queues[0].Oldest(), kToday - 2);
}

// With a number of days the status is 1 when a node is listed and 0 when none is; without one it
// is 0 though nodes are listed. The limits 3 and 10 equal the age of a node, which must then stay
// hidden.
TEST_F(QueueReportTest, DaysListOnlyTheNodesWaitingLongerAndSetTheStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {{"-STAT"}, 0, {"2:5020/1 ", "21:4/200 ", "2:5020/3 "}, {}},
      {{"-STAT", "3"}, 1, {"2:5020/1 "}, {"21:4/200 ", "2:5020/3 "}},
      {{"-STAT", "2"}, 1, {"2:5020/1 ", "21:4/200 "}, {"2:5020/3 "}},
      {{"-STAT", "10"}, 0, {}, {"2:5020/1 ", "21:4/200 ", "2:5020/3 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "no days");
    tree.host.console.clear();
    EXPECT_EQ(tree.Run(c.args), c.status);
    const std::string& console = tree.host.console;
    // The line break before the address ties the match to the start of a row, and the space after
    // it keeps 2:5020/1 from matching a longer node number.
    for (const std::string& node : c.shown) EXPECT_NE(console.find("\n" + node), std::string::npos);
    for (const std::string& node : c.hidden)
      EXPECT_EQ(console.find("\n" + node), std::string::npos);
  }
  // Ten days, three waiting, 1234 + 10 bytes, the oldest on 12 Dec 2026.
  tree.host.console.clear();
  tree.Run({"-STAT"});
  // The whole row is compared, so the column widths are checked too. Sizes are in units of 1024:
  // 1244 bytes give 1.2K, 2000 give 2.0K and the total of 3244 gives 3.2K.
  EXPECT_NE(
      tree.host.console.find("2:5020/1                        3       1.2K  12 Dec 2026     10\n"),
      std::string::npos)
      << tree.host.console;
  EXPECT_NE(tree.host.console.find(
                "21:4/200                        1       2.0K  19 Dec 2026      3  online\n"),
            std::string::npos);
  EXPECT_NE(tree.host.console.find("Total: 3 nodes, 5 attaches waiting, 3.2K\n"),
            std::string::npos);
}

#if ZELT_HAVE_JSON_PARSER
TEST_F(QueueReportTest, JsonIsOneDocumentThatAParserReads) {
  EXPECT_EQ(tree.Run({"-STAT", "-JSON"}), 0);
  const nlohmann::json doc = nlohmann::json::parse(tree.host.document);
  EXPECT_EQ(doc["date"], "2026-12-22");
  ASSERT_EQ(doc["nodes"].size(), 3u);
  const nlohmann::json& first = doc["nodes"][0];
  EXPECT_EQ(first["address"], "2:5020/1");
  EXPECT_EQ(first["box"], "C:\\FIDO\\BOXES\\024SS001.00");
  EXPECT_EQ(first["oldest"], "2026-12-12");
  EXPECT_EQ(first["days"], 10);
  EXPECT_EQ(first["online"], false);
  std::map<std::string, nlohmann::json> byEntry;
  // Keyed by entry, so the checks do not depend on the order of the attaches. The four include
  // C.ZIP, which is sent but still recorded.
  for (const nlohmann::json& a : first["attaches"]) byEntry[a["entry"]] = a;
  ASSERT_EQ(byEntry.size(), 4u);
  EXPECT_EQ(byEntry["C:\\FILES\\A.ZIP"]["size"], 1234);
  EXPECT_EQ(byEntry["C:\\FILES\\A.ZIP"]["kind"], "file");
  EXPECT_TRUE(byEntry["C:\\FILES\\B.ZIP"]["size"].is_null());
  EXPECT_EQ(byEntry["C:\\FILES\\B.ZIP"]["date"], "2026-12-20");
  EXPECT_EQ(byEntry["C:\\FILES\\C.ZIP"]["listed"], false);
  EXPECT_EQ(byEntry["C:\\FILES\\H.ZIP"]["hold"], true);
  EXPECT_EQ(byEntry["C:\\FILES\\A.ZIP"]["hold"], false);
  const nlohmann::json& other = doc["nodes"][1];
  EXPECT_EQ(other["address"], "21:4/200");
  EXPECT_EQ(other["online"], true);
  EXPECT_EQ(other["attaches"][0]["kind"], "arcmail");
  EXPECT_TRUE(doc["nodes"][2]["attaches"][0]["date"].is_null());
  // Three for the first node and one for each of the others; the sent C.ZIP is left out.
  EXPECT_EQ(doc["total"]["waiting"], 5);
  // The banner and the report go to the console, none of it into the document.
  EXPECT_NE(tree.host.console.find("All done!"), std::string::npos);

  // Emptied so that the text parsed next comes from -VIEW alone, which gives the same form of
  // document with a single node.
  tree.host.document.clear();
  EXPECT_EQ(tree.Run({"-VIEW", "21:4/200", "-JSON"}), 0);
  const nlohmann::json view = nlohmann::json::parse(tree.host.document);
  ASSERT_EQ(view["nodes"].size(), 1u);
  EXPECT_EQ(view["nodes"][0]["address"], "21:4/200");
}
#endif

}  // namespace
}  // namespace zelt
