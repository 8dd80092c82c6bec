// The operator's commands run as the program, one run after another on one node tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base_files.h"

namespace zelt {
namespace {

using namespace testing_base;

// The "^" belongs to the list entry and not to the path, so the tests use substr(1) to reach the
// file itself.
const std::string kOwnA = "^" + kNormalBox + "\\ZELT\\A.ZIP";
const std::string kFileB = "C:\\FILES\\B.TIC";
const std::string kOwnH = "^" + kHoldBox + "\\ZELT\\H.ZIP";
const std::string kPacketLine = "^" + kNormalBox + "\\58ZELT58.PKT";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class OperatorScenario : public ::testing::Test {
 protected:
  // Lists the mailer and the attach processor left, without any base file yet; the hold
  // attach's file has gone missing.
  void SetUp() override {
    tree.WriteConfig("FULLLOG\r\n");
    tree.Write(kNormalList, ListOf({kPacketLine, kOwnA, kFileB}));
    tree.Write(kHoldList, ListOf({kOwnH}));
    // These sizes show up in the -VIEW output: 1500 bytes as 1.5K, 999 as plain 999, and their sum
    // of 2499 as 2.4K.
    tree.Write(kOwnA.substr(1), std::string(1500, 'a'));
    tree.Write(kFileB, std::string(999, 'b'));
    auto ctx = tree.Context();
    // The name is lower case on disk but upper case in the list line, so the program has to match
    // the two regardless of case.
    tree.Write(kNormalBox + "\\58zelt58.pkt", PacketWith(*ctx, tree, {"Letter"}));
    tree.host.console.clear();
  }

  // Runs the program and gives what it printed.
  std::string Run(const std::vector<std::string>& args) {
    // Cleared first, so the returned text belongs to this command alone. Exit code 0 is expected
    // even when the arguments are refused, which BadArgumentsChangeNothing relies on.
    tree.host.console.clear();
    EXPECT_EQ(tree.Run(args), 0);
    return tree.host.console;
  }

  // Each test gets a new fixture and so a new tree, but the runs within one test share its lists,
  // bases and log.
  NodeTree tree;
};

TEST_F(OperatorScenario, TouchViewDeleteCheckAndMove) {
  std::string out = Run({"-TOUCH"});
  // The two lists hold four lines, yet three are touched: the packet line gets no record, leaving
  // two in the normal base and one in the hold base.
  EXPECT_TRUE(Has(out, "Moved:0     Killed:0     Attach killed:0     Touched:3\n")) << out;
  EXPECT_EQ(Records(tree.Read(kNormalBase)).size(), 2u);
  EXPECT_EQ(Records(tree.Read(kHoldBase)).size(), 1u);

  out = Run({"-view", "5020/1"});
  // Numbering runs on from the normal box into the hold box. The missing H.ZIP shows N/A and adds
  // no size, but still counts among the three files.
  EXPECT_TRUE(Has(out, "  1 " + kOwnA + std::string(8, ' ') + "22 Dec 2026    1.5K\n")) << out;
  EXPECT_TRUE(Has(out, "  2 " + kFileB + std::string(31, ' ') + "22 Dec 2026    999 \n")) << out;
  EXPECT_TRUE(Has(out, "  3 " + kOwnH + std::string(7, ' ') + "22 Dec 2026    N/A \n")) << out;
  EXPECT_TRUE(Has(out, "Total files for node:3   Size:2.4K\n\n")) << out;
  std::string log = tree.LogText();
  EXPECT_TRUE(Has(log,
                  "# ##:##:##  Command line: 'ZELT -VIEW' - view attach list.\r\n"
                  "# ##:##:##  Search attach base for 2:5020/1.0\r\n"));
  EXPECT_TRUE(Has(log, "# ##:##:##  Total files for node:3    Size:2.4K\r\n\r\n"));

  // The 2 is the number that -VIEW gave B.TIC. Its list line goes while the file itself stays on
  // disk.
  out = Run({"-DEL", "5020/1", "2"});
  EXPECT_TRUE(Has(out, "Killing attach number 2 for 2:5020/1.0\n")) << out;
  EXPECT_TRUE(Has(out, "Attach killed:1 ")) << out;
  EXPECT_EQ(tree.Read(kNormalList), ListOf({kPacketLine, kOwnA}));
  EXPECT_TRUE(tree.Exists(kFileB));

  out = Run({"-CHECK"});
  EXPECT_TRUE(Has(out, "\nFile " + kOwnH + " not available!\n")) << out;
  EXPECT_FALSE(Has(out, "A.ZIP not available")) << out;

  // The target does not exist yet, so the move must stop before it touches a file; the same
  // command succeeds once the directory is made.
  out = Run({"-MOVE", "5020/1", "C:\\HANDOVER"});
  EXPECT_TRUE(Has(out, "Target directory C:\\HANDOVER\\ not found!\n")) << out;
  EXPECT_TRUE(tree.Exists(kOwnA.substr(1)));

  tree.MakeDir("C:\\HANDOVER");
  out = Run({"-MOVE", "5020/1", "C:\\HANDOVER"});
  // The normal box is emptied; the hold attach whose file is gone keeps its box.
  EXPECT_EQ(tree.List("C:\\HANDOVER\\"), (std::vector<std::string>{"58zelt58.pkt", "A.ZIP"}));
  EXPECT_FALSE(tree.Exists(kNormalList));
  EXPECT_EQ(tree.Read(kHoldList), ListOf({kOwnH}));
  log = tree.LogText();
  // The two "Processing follow files" blocks are the normal box and then the hold box. The total
  // is 1 although two files arrived, as the packet is not in that count.
  EXPECT_TRUE(Has(log,
                  "# ##:##:##  Command line: 'ZELT -MOVE' - moving attaches.\r\n"
                  "# ##:##:##  Search attach base for 2:5020/1.0\r\n"
                  "# ##:##:##  Processing follow files:\r\n"
                  "# ##:##:##  " +
                      kOwnA +
                      "\r\n"
                      "# ##:##:##  Processing follow files:\r\n"
                      "# ##:##:##  " +
                      kOwnH +
                      "\r\n"
                      "# ##:##:##  File not found!\r\n"
                      "# ##:##:##  Total moved 1 files\r\n"
                      "# ##:##:##  Checking outbound netmail..\r\n"
                      "# ##:##:##  Messages:\r\n"))
      << log;
}

TEST_F(OperatorScenario, BadArgumentsChangeNothing) {
  // Only the start of the message is checked for this overlong address, so the row says nothing
  // about how the forty letters are printed.
  const std::string forty(40, 'W');
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"-VIEW", "ABC"}, "Bad node address 'ABC'!\n"},
      {{"-DEL", forty, "1"}, "Bad node address '"},
      {{"-MOVE", "2:", "C:\\FIDO\\TMP"}, "Bad node address '2:'!\n"},
      {{"-DEL", "5020/1", "-1"}, "Bad attach number '-1'!\n"},
      // A typo or a script's word is no number: read as 0 it would delete every attach.
      {{"-DEL", "5020/1", "x"}, "Bad attach number 'X'!\n"},
      {{"-DEL", "5020/1", "all"}, "Bad attach number 'ALL'!\n"},
      {{"-DEL", "5020/1", "1x"}, "Bad attach number '1X'!\n"},
      {{"-DEL", "5020/1", "2 3"}, "Bad attach number '2 3'!\n"},
      {{"-DEL", "5020/1", "+1"}, "Bad attach number '+1'!\n"},
      {{"-DEL", "5020/1", "40000"}, "Bad attach number '40000'!\n"},
      {{"-DEL", "5020/1", ""}, "Bad attach number ''!\n"},
      {{"-DEL", "5020/1", "  "}, "Bad attach number '  '!\n"},
      {{"-DEL", "5020/1", "99"}, "Search attach base for 2:5020/1.0\n"},
  };
  // Builds the base first, so that an unwanted deletion would show as a difference from the copies
  // taken here.
  Run({"-TOUCH"});
  const std::string normal = tree.Read(kNormalBase);
  const std::string list = tree.Read(kNormalList);
  // The tree is not reset between rows, since none may change it. The last row differs from the
  // others: 99 is a valid number that matches no attach, so the search starts and finds nothing to
  // delete.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::string out = Run(c.args);
    EXPECT_TRUE(Has(out, c.says)) << out;
    EXPECT_FALSE(Has(out, "Killing")) << out;
    EXPECT_TRUE(Has(out, "Attach killed:0 ")) << out;
    EXPECT_EQ(tree.Read(kNormalBase), normal);
    EXPECT_EQ(tree.Read(kNormalList), list);
  }
  // No work file may be left behind. This directory is also the target of the -MOVE row, so
  // nothing may have been moved there either.
  EXPECT_TRUE(tree.List(kTmp).empty());
}

TEST_F(OperatorScenario, AnAttachNumberMayStandBetweenBlanks) {
  struct Case {
    const char* number;
    const char* says;
    std::vector<std::string> normalList;  // what stays
  } cases[] = {
      {" 2", "Killing attach number 2 for 2:5020/1.0\n", {kPacketLine, kOwnA}},
      {"2 ", "Killing attach number 2 for 2:5020/1.0\n", {kPacketLine, kOwnA}},
      {" 1 ", "Killing attach number 1 for 2:5020/1.0\n", {kPacketLine, kFileB}},
      {"0", "Killing all attaches for 2:5020/1.0\n", {kPacketLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.number + "'");
    tree.Write(kNormalList, ListOf({kPacketLine, kOwnA, kFileB}));
    tree.Write(kOwnA.substr(1), "a");
    // Without the old base, -TOUCH builds a new one from the restored list, so A.ZIP is number 1
    // and B.TIC number 2 on every turn. The row with 0 deletes all attaches but leaves the packet
    // line.
    std::remove(tree.HostPath(kNormalBase).c_str());
    Run({"-TOUCH"});
    std::string out = Run({"-DEL", "5020/1", c.number});
    EXPECT_TRUE(Has(out, c.says)) << out;
    EXPECT_EQ(tree.Read(kNormalList), ListOf(c.normalList));
  }
}

// -MOVE as a process killed by SIGTERM (as an init system stops it) at points through its
// run, then run again: the directory gets every letter once, as from a run left alone.
struct Handover {
  // Sorted because only the set of letters matters here, whereas packet keeps its order and is
  // compared with it.
  std::vector<std::string> netmail;  // the subjects of netmails.pkt, sorted
  std::vector<std::string> packet;   // of 58zelt58.pkt
  size_t messagesLeft = 0;
};

// The number of letters sets how long the move lasts, and so the span over which the kills are
// spread.
constexpr int kMoveLetters = 2000;
const std::string kHandover = "C:\\HANDOVER\\";

void LayOutHandover(NodeTree& tree) {
  tree.WriteConfig();
  // The target must exist beforehand, because -MOVE refuses a missing directory.
  tree.MakeDir(kHandover);
  auto ctx = tree.Context();
  // A packet of the same name already waits in the target, so the move has to join packets: "Old"
  // comes first, then the two letters of the normal box, then the one from the hold box.
  tree.Write(kHandover + "58zelt58.pkt", PacketWith(*ctx, tree, {"Old"}));
  tree.Write(kNormalBox + "\\58zelt58.pkt", PacketWith(*ctx, tree, {"Box 1", "Box 2"}));
  tree.Write(kHoldBox + "\\58zelt58.pkt", PacketWith(*ctx, tree, {"Hold 1"}));
  for (int n = 1; n <= kMoveLetters; ++n) {
    const std::string subject = "Letter " + std::to_string(n);
    tree.Write(std::string(kNetmail) + std::to_string(n) + ".MSG",
               MessageFile(kNode, subject, 0, "Text of " + subject + "\r"));
  }
}

// Starts the program on the tree; killed after delay unless it ended before.
void MoveKilledAfter(NodeTree& tree, std::chrono::microseconds delay) {
  const pid_t pid = StartProgram(tree, {"-MOVE", "5020/1", "C:\\HANDOVER"});
  ASSERT_GT(pid, 0);
  // A delay of zero means no kill: the run is left to finish.
  if (delay.count() > 0) {
    std::this_thread::sleep_for(delay);
    // If the program has already ended, the signal does no harm: its pid stays reserved until
    // waitpid collects it.
    kill(pid, SIGTERM);
  }
  int status = 0;
  // Waiting ensures that the process has stopped changing files before they are read or a second
  // run starts. The exit status is not judged; the tests look at the files.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
}

Handover HandedOver(NodeTree& tree) {
  Handover h;
  h.netmail = PacketSubjects(tree.Read(kHandover + "netmails.pkt"));
  // This is text order, with "Letter 10" before "Letter 2", which is enough for comparing two
  // lists sorted alike.
  std::sort(h.netmail.begin(), h.netmail.end());
  h.packet = PacketSubjects(tree.Read(kHandover + "58zelt58.pkt"));
  h.messagesLeft = tree.List(kNetmail).size();
  return h;
}

TEST(OperatorKill, AMoveKilledAndRunAgainHandsEachLetterOverOnce) {
  NodeTree alone;
  LayOutHandover(alone);
  const auto start = std::chrono::steady_clock::now();
  MoveKilledAfter(alone, std::chrono::microseconds(0));
  // Measures one undisturbed run, including program start and exit, as the scale for the kill
  // times.
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const Handover expected = HandedOver(alone);
  // The undisturbed run is checked first and ends the test if wrong, since the killed runs are
  // judged against it.
  ASSERT_EQ(expected.netmail.size(), static_cast<size_t>(kMoveLetters));
  ASSERT_EQ(expected.packet, (std::vector<std::string>{"Old", "Box 1", "Box 2", "Hold 1"}));
  ASSERT_EQ(expected.messagesLeft, 0u);

  // Kills come at 1, 3, 5, 7 and 9 tenths, each on a new tree. If the whole run took 500 ms, they
  // would fall at 50, 150, 250, 350 and 450 ms.
  for (int tenth = 1; tenth <= 9; tenth += 2) {
    SCOPED_TRACE(tenth);
    NodeTree tree;
    LayOutHandover(tree);
    MoveKilledAfter(tree, whole * tenth / 10);
    // The busy flag of the killed run is the operator's to clear.
    std::remove(tree.HostPath(std::string(kFlags) + "ZELT.BSY").c_str());
    // The second run goes to its end and has to finish whatever state the kill left.
    MoveKilledAfter(tree, std::chrono::microseconds(0));
    const Handover got = HandedOver(tree);
    // Comparing whole lists catches both faults: a lost letter makes the list shorter and one
    // handed over twice makes it longer.
    EXPECT_EQ(got.netmail, expected.netmail);
    EXPECT_EQ(got.packet, expected.packet);
    EXPECT_EQ(got.messagesLeft, 0u);
  }
}

}  // namespace
}  // namespace zelt
