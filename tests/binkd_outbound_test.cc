// A node whose mailer is binkd: the attaches go into the stations' flow files of binkd's
// outbound, which the whole program reads and changes as the T-Mail lists are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "base_files.h"
#include "fido/attach_record.h"
#include "fido/message.h"
#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kPoint{2, 5020, 1, 7};
const FidoAddress kOtherZone{3, 634, 12, 0};
// Net 5020 and node 1 as binkd names them.
const char kFlow1[] = "C:\\FIDO\\OUTBOUND\\139c0001.flo";
const char kHold1[] = "C:\\FIDO\\OUTBOUND\\139c0001.hlo";
const char kBusy1[] = "C:\\FIDO\\OUTBOUND\\139c0001.bsy";
const char kCall1[] = "C:\\FIDO\\OUTBOUND\\139c0001.csy";
const std::string kWork1 = std::string(kBoxes) + "024SS001.00\\ZELT";
const std::string kHoldWork1 = std::string(kBoxes) + "024SS001.00H\\ZELT";
const std::string kBase1 = std::string(kBase) + "024SS001.00";
// A tosser's bundle for node 1, which binkd truncates once sent: no attach of ZELT's.
const std::string kTosserLine = "#/var/spool/ftn/out/0000ffff.mo0";

class BinkdOutbound : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeDir("C:\\FIDO\\OUTBOUND");
    // Node 1 takes its files in its box.
    tree.WriteConfig(
        "MAILER BINKD\r\nBSO C:\\FIDO\\OUTBOUND\\\r\nROBOT Filer\r\nNODE 2:5020/1 -F5\r\n");
  }
  std::string HostOf(const std::string& dos) const { return tree.HostPath(dos); }
  // Where ZELT keeps its copy of an attached file for node 1, and the flow line naming it.
  std::string Work(const std::string& name, bool hold = false) const {
    return (hold ? kHoldWork1 : kWork1) + "\\" + name;
  }
  std::string Line(const std::string& name, bool hold = false) const {
    return "^" + HostOf(Work(name, hold));
  }
  // Base entry of a file in node 1's work directory.
  std::string Entry(const std::string& name, bool hold = false) const {
    return "^" + ToUpper(Work(name, hold));
  }
  // Each file of PASS attached to node 1 (or to) by a -SCAN, the first message with a letter.
  void Attach(const std::vector<std::string>& names, uint16_t extra = 0,
              const FidoAddress& to = kNode1) {
    int number = 100;
    for (const std::string& name : names) {
      const std::string path = std::string(kPass) + name;
      tree.Write(path, name);
      ++number;
      WriteMessage(tree, std::to_string(number) + ".MSG", AttachHeader("Filer", path, to, extra),
                   number == 101 ? "A letter for you\r" : "");
    }
    ASSERT_EQ(tree.Run({"-SCAN"}), 0) << tree.host.console;
  }
  // The console of one run with these arguments.
  std::string Console(const std::vector<std::string>& args) {
    tree.host.console.clear();
    tree.Run(args);
    return tree.host.console;
  }
  // The JSON member of an entry of node 1's normal box, as -STAT -JSON writes it.
  std::string JsonEntry(const std::string& name) const {
    return "{\"entry\":\"^C:\\\\FIDO\\\\BOXES\\\\024SS001.00\\\\ZELT\\\\" + name + "\"";
  }
  // The entries of the live records in node 1's base.
  std::set<std::string> Live(bool hold = false) const {
    std::set<std::string> entries;
    const std::string path = kBase1 + (hold ? "H" : "");
    if (!tree.Exists(path)) return entries;
    const std::string bytes = tree.Read(path);
    for (size_t at = 0; at + kAttachRecordSize <= bytes.size(); at += kAttachRecordSize) {
      const AttachRecord r =
          DecodeAttachRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at));
      if (r.attachDate != 0) entries.insert(r.Entry());
    }
    return entries;
  }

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

TEST_F(BinkdOutbound, KillNamesItsNoticesOnceInTheFlowFile) {
  const struct {
    const char* mode;
    size_t notices;  // for the two attaches killed
  } cases[] = {{"-ONE", 1}, {"-ALWAYS", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::filesystem::remove_all(HostOf(kWork1));
    std::filesystem::remove(HostOf(kBase1));
    std::filesystem::remove(HostOf(kFlow1));
    tree.host.date = {22, 12, 2026, 2};
    tree.WriteConfig(
        "MAILER BINKD\r\nBSO C:\\FIDO\\OUTBOUND\\\r\nROBOT Filer\r\nNODE 2:5020/1 -F5 " +
        std::string(c.mode) + "\r\n");
    Attach({"A.ZIP"});
    Attach({"B.ZIP"});
    tree.Write(kFlow1, tree.Read(kFlow1) + kTosserLine + "\n");
    // Past the five days the node's files are kept: both attaches die unsent.
    tree.host.date = {30, 12, 2026, 3};
    ASSERT_EQ(tree.Run({"-KILL"}), 0) << tree.host.console;
    const std::string notices = Work("zeltkill.pkt");
    EXPECT_EQ(testing_base::PacketSubjects(tree.Read(notices)),
              std::vector<std::string>(c.notices, "ZELT reporting"));
    const std::string flow = tree.Read(kFlow1);
    EXPECT_EQ(Occurrences(flow, Line("zeltkill.pkt") + "\n"), 1u) << flow;
    EXPECT_NE(flow.find(kTosserLine + "\n"), std::string::npos) << flow;
    EXPECT_EQ(flow.find("ZIP"), std::string::npos) << flow;
    EXPECT_FALSE(tree.Exists(Work("A.ZIP")));
    EXPECT_TRUE(Live().empty());
    // A notice that waits is named no second time when the next kill writes another.
    Attach({"C.ZIP"});
    tree.host.date = {10, 1, 2027, 7};
    ASSERT_EQ(tree.Run({"-KILL"}), 0);
    EXPECT_EQ(testing_base::PacketSubjects(tree.Read(notices)).size(), c.notices + (c.notices - 1));
    EXPECT_EQ(Occurrences(tree.Read(kFlow1), Line("zeltkill.pkt") + "\n"), 1u) << tree.Read(kFlow1);
    EXPECT_FALSE(tree.Exists(kBusy1));
  }
}

TEST_F(BinkdOutbound, ANoticeThatCannotBeNamedKeepsItsAttaches) {
  tree.WriteConfig(
      "MAILER BINKD\r\nBSO C:\\FIDO\\OUTBOUND\\\r\nROBOT Filer\r\nNODE 2:5020/1 -F5 -ALWAYS\r\n");
  Attach({"A.ZIP"});
  const std::string flow = tree.Read(kFlow1);
  tree.host.date = {30, 12, 2026, 3};
  // The flow file reads, but takes no line: binkd would never send the notice.
  tree.host.Fail(HostOp::kOpen, 5, "139c0001.flo", 1, 100);
  ASSERT_EQ(tree.Run({"-KILL"}), 0);
  EXPECT_NE(tree.LogText().find("Can't put notices"), std::string::npos) << tree.LogText();
  EXPECT_EQ(tree.Read(kFlow1), flow);
  EXPECT_EQ(Live(), std::set<std::string>{Entry("A.ZIP")});
  EXPECT_TRUE(tree.Exists(Work("A.ZIP")));
  // The next kill names the notice that waits, once, and lets the attach go.
  tree.host.ClearFailures();
  ASSERT_EQ(tree.Run({"-KILL"}), 0);
  EXPECT_EQ(tree.Read(kFlow1), Line("zeltkill.pkt") + "\n");
  EXPECT_EQ(testing_base::PacketSubjects(tree.Read(Work("zeltkill.pkt"))).size(), 1u);
  EXPECT_TRUE(Live().empty());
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

TEST_F(BinkdOutbound, TouchTakesTheAttachesOfTheFlowFilesAndNoOtherLines) {
  tree.MakeDir(kWork1);
  tree.MakeDir(kHoldWork1);
  tree.Write(Work("A.ZIP"), "a");
  tree.Write(Work("H.ZIP", true), "h");
  tree.Write("C:\\FILES\\C.ZIP", "c");
  // Beside ZELT's lines: one binkd sent, and a tosser's bundles: in the outbound, on no drive
  // of ZELT's, and one that binkd truncates.
  tree.Write(kFlow1, Line("A.ZIP") + "\n~" + HostOf(Work("B.ZIP")) + "\n^" +
                         HostOf("C:\\FIDO\\OUTBOUND\\0000ffff.su0") + "\n" + kTosserLine +
                         "\n^/var/spool/ftn/out/0000ffff.we0\n" + HostOf("C:\\FILES\\C.ZIP") +
                         "\n");
  tree.Write(kHold1, Line("H.ZIP", true) + "\n");
  const std::string flow = tree.Read(kFlow1);
  EXPECT_NE(Console({"-TOUCH"}).find("Touched:3"), std::string::npos) << tree.host.console;
  EXPECT_EQ(Live(), (std::set<std::string>{Entry("A.ZIP"), "C:\\FILES\\C.ZIP"}));
  EXPECT_EQ(Live(true), std::set<std::string>{Entry("H.ZIP", true)});
  EXPECT_EQ(tree.Read(kFlow1), flow);
  EXPECT_FALSE(tree.Exists(kBusy1));
  // A station that binkd is busy with is left alone.
  std::filesystem::remove(HostOf(kBase1));
  tree.Write(kBusy1, "4242\n");
  EXPECT_NE(Console({"-TOUCH"}).find("Station 2:5020/1.0 online - skipped!"), std::string::npos);
  EXPECT_FALSE(tree.Exists(kBase1));
  // The flow file is read only under ZELT's own mark: a station it cannot mark is left alone.
  std::filesystem::remove(HostOf(kBusy1));
  tree.host.Fail(HostOp::kRenameNew, 5, "139c0001.bsy", 0, 10);
  tree.Run({"-TOUCH"});
  EXPECT_FALSE(tree.Exists(kBase1));
}

TEST_F(BinkdOutbound, ViewShowsWhatTheFlowFilesStillName) {
  Attach({"A.ZIP", "B.ZIP"});
  Attach({"H.ZIP"}, kAttrHoldForPickup);
  ASSERT_TRUE(tree.Exists(kHold1));
  // binkd sent B.ZIP.
  std::string flow = tree.Read(kFlow1);
  flow.replace(flow.find(Line("B.ZIP")), 1, "~");
  tree.Write(kFlow1, flow);
  const std::string view = Console({"-VIEW", "2:5020/1"});
  EXPECT_NE(view.find("     File on attach                              Attach date  Size\n" +
                      std::string(68, '-') + "\n  1 ^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.ZIP " +
                      "       22 Dec 2026      5 \n" + std::string(68, '-') +
                      "\nTotal files:1      Total size:5\n"),
            std::string::npos)
      << view;
  EXPECT_NE(view.find("     File on hold                                Attach date  Size\n" +
                      std::string(68, '-') + "\n  2 ^C:\\FIDO\\BOXES\\024SS001.00H\\ZELT\\H.ZIP" +
                      "       22 Dec 2026      5 \n"),
            std::string::npos)
      << view;
  EXPECT_NE(view.find("Total files for node:2   Size:10\n"), std::string::npos) << view;
  EXPECT_EQ(view.find("B.ZIP"), std::string::npos) << view;
}

TEST_F(BinkdOutbound, DelTakesItsLinesOutOfTheFlowFileUnderTheStationsMark) {
  Attach({"A.ZIP", "B.ZIP", "C.ZIP"});
  Attach({"H.ZIP"}, kAttrHoldForPickup);
  const std::string packet = Line("58zelt58.pkt");
  tree.Write(kFlow1, tree.Read(kFlow1) + kTosserLine + "\n~/var/spool/ftn/out/0000ffff.tu0\n");
  const std::string flow = tree.Read(kFlow1);
  // binkd is at work with the station: nothing changes.
  tree.Write(kBusy1, "4242\n");
  EXPECT_NE(Console({"-DEL", "2:5020/1", "2"}).find("Station 2:5020/1.0 online - skipped!"),
            std::string::npos);
  EXPECT_EQ(tree.Read(kFlow1), flow);
  EXPECT_EQ(Live().size(), 3u);
  std::filesystem::remove(HostOf(kBusy1));

  EXPECT_NE(Console({"-DEL", "2:5020/1", "2"}).find("Killing attach number 2 for 2:5020/1.0"),
            std::string::npos);
  // The sent line goes with the rewrite; the tosser's stays as it stands.
  EXPECT_EQ(tree.Read(kFlow1),
            packet + "\n" + Line("A.ZIP") + "\n" + Line("C.ZIP") + "\n" + kTosserLine + "\n");
  EXPECT_FALSE(tree.Exists(Work("B.ZIP")));
  EXPECT_EQ(Live(), (std::set<std::string>{Entry("A.ZIP"), Entry("C.ZIP")}));
  EXPECT_FALSE(tree.Exists(kBusy1));

  EXPECT_NE(Console({"-DEL", "2:5020/1", "0"}).find("Killing all attaches for 2:5020/1.0"),
            std::string::npos);
  EXPECT_EQ(tree.Read(kFlow1), packet + "\n" + kTosserLine + "\n");
  EXPECT_FALSE(tree.Exists(Work("A.ZIP")));
  EXPECT_FALSE(tree.Exists(Work("C.ZIP")));
  EXPECT_FALSE(tree.Exists(kBase1));
  // The hold attach left the hold flow file, which keeps its box packet.
  EXPECT_EQ(tree.Read(kHold1), Line("58zelt58.pkt", true) + "\n");
  EXPECT_FALSE(tree.Exists(Work("H.ZIP", true)));
  EXPECT_FALSE(tree.Exists(kBase1 + "H"));
  EXPECT_FALSE(tree.Exists(kBusy1));
}

TEST_F(BinkdOutbound, ViewAndDelFindAPointsAndAnotherZonesFlowFiles) {
  const struct {
    FidoAddress node;
    const char* name;
    std::string flow;  // host path
  } cases[] = {
      {kPoint, "2:5020/1.7", tree.root + "/c/FIDO/OUTBOUND/139c0001.pnt/00000007.flo"},
      {kOtherZone, "3:634/12", tree.root + "/c/FIDO/OUTBOUND.003/027a000c.flo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attach({"A.ZIP"}, 0, c.node);
    ASSERT_TRUE(std::filesystem::exists(c.flow));
    const std::string view = Console({"-VIEW", c.name});
    EXPECT_NE(view.find("Total files for node:1 "), std::string::npos) << view;
    Console({"-DEL", c.name, "0"});
    std::ifstream in(c.flow);
    const std::string flow((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(flow.find("A.ZIP"), std::string::npos) << flow;
    EXPECT_NE(flow.find("58zelt58.pkt"), std::string::npos) << flow;
    const std::string directory = c.flow.substr(0, c.flow.rfind('/'));
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      EXPECT_NE(entry.path().extension(), ".bsy") << entry.path();
    }
  }
}

TEST_F(BinkdOutbound, CheckReportsMissingFilesAndCutsABrokenBase) {
  Attach({"A.ZIP", "B.ZIP"});
  // binkd sent A.ZIP before -KILL saw it.
  std::filesystem::remove(HostOf(Work("A.ZIP")));
  tree.Write(kBase1, tree.Read(kBase1) + "broken");
  const std::string flow = tree.Read(kFlow1);
  const std::string check = Console({"-CHECK"});
  EXPECT_NE(check.find("File " + Entry("A.ZIP") + " not available!\n"), std::string::npos) << check;
  EXPECT_EQ(check.find("B.ZIP"), std::string::npos) << check;
  EXPECT_EQ(tree.Read(kBase1).size() % kAttachRecordSize, 0u);
  EXPECT_EQ(Live(), (std::set<std::string>{Entry("A.ZIP"), Entry("B.ZIP")}));
  EXPECT_EQ(tree.Read(kFlow1), flow);
}

TEST_F(BinkdOutbound, MoveHandsOverFilesAndPacketsAndLeavesTheTossersLines) {
  Attach({"A.ZIP", "B.ZIP"});
  Attach({"H.ZIP"}, kAttrHoldForPickup);
  ASSERT_TRUE(tree.Exists(Work("58zelt58.pkt", true)));
  // A notice waits beside the box packet, named in the flow file as -KILL names it.
  tree.Write(Work("zeltkill.pkt"), "notice");
  tree.Write(kFlow1, tree.Read(kFlow1) + Line("zeltkill.pkt") + "\n" + kTosserLine +
                         "\n~/var/spool/ftn/out/0000ffff.tu0\n");
  tree.MakeDir("C:\\TARGET");
  const std::string flow = tree.Read(kFlow1);
  tree.Write(kBusy1, "4242\n");
  EXPECT_NE(Console({"-MOVE", "2:5020/1", "C:\\TARGET"}).find("System online!"), std::string::npos);
  EXPECT_EQ(tree.Read(kFlow1), flow);
  EXPECT_TRUE(tree.List("C:\\TARGET").empty());
  std::filesystem::remove(HostOf(kBusy1));

  const std::string move = Console({"-MOVE", "2:5020/1", "C:\\TARGET"});
  EXPECT_EQ(tree.List("C:\\TARGET"),
            (std::vector<std::string>{"58zelt58.pkt", "A.ZIP", "B.ZIP", "H.ZIP", "zeltkill.pkt"}));
  // The hold box's letters joined the normal box's.
  EXPECT_GT(tree.Read("C:\\TARGET\\58zelt58.pkt").size(), tree.Read(Work("58zelt58.pkt")).size());
  EXPECT_EQ(tree.Read("C:\\TARGET\\zeltkill.pkt"), "notice");
  EXPECT_EQ(tree.Read(kFlow1), kTosserLine + "\n");
  EXPECT_NE(move.find("1 entries not in attach base stay in C:\\FIDO\\OUTBOUND\\139c0001.flo"),
            std::string::npos)
      << move;
  EXPECT_TRUE(tree.List(kWork1).empty());
  EXPECT_FALSE(tree.Exists(kHold1));
  EXPECT_FALSE(tree.Exists(std::string(kBoxes) + "024SS001.00H"));
  EXPECT_TRUE(Live().empty());
  EXPECT_TRUE(Live(true).empty());
  EXPECT_FALSE(tree.Exists(kBusy1));
}

TEST_F(BinkdOutbound, APacketThatCouldNotBeMovedIsNamedAgain) {
  Attach({"A.ZIP"});
  tree.Write(Work("zeltkill.pkt"), "notice");
  tree.Write(kFlow1, tree.Read(kFlow1) + Line("zeltkill.pkt") + "\n");
  tree.MakeDir("C:\\TARGET");
  tree.host.Fail(HostOp::kRename, 5, "zeltkill.pkt", 0, 100);
  tree.host.Fail(HostOp::kOpen, 5, "TARGET\\zeltkill.pkt", 0, 100);
  const std::string move = Console({"-MOVE", "2:5020/1", "C:\\TARGET"});
  EXPECT_EQ(tree.Read(Work("zeltkill.pkt")), "notice") << move;
  EXPECT_EQ(tree.Read(kFlow1), Line("zeltkill.pkt") + "\n") << move;
  EXPECT_EQ(tree.List("C:\\TARGET"), (std::vector<std::string>{"58zelt58.pkt", "A.ZIP"}));
}

TEST_F(BinkdOutbound, AnOwnBoxSharesTheStationsFlowFileWithItsHoldAttaches) {
  const std::string own = "C:\\FIDO\\SPECIAL\\";
  tree.MakeDir(own);
  tree.WriteConfig("MAILER BINKD\r\nBSO C:\\FIDO\\OUTBOUND\\\r\nROBOT Filer\r\nNODE 2:5020/1 " +
                   own + "\r\n");
  Attach({"A.ZIP"});
  Attach({"H.ZIP"}, kAttrHoldForPickup);
  auto line = [&](const std::string& name) { return "^" + HostOf(own + name) + "\n"; };
  EXPECT_EQ(tree.Read(kFlow1), line("58zelt58.pkt") + line("A.ZIP") + line("H.ZIP"));
  EXPECT_FALSE(tree.Exists(kHold1));
  const std::string view = Console({"-VIEW", "2:5020/1"});
  EXPECT_NE(view.find("  1 ^C:\\FIDO\\SPECIAL\\A.ZIP"), std::string::npos) << view;
  EXPECT_NE(view.find("  2 ^C:\\FIDO\\SPECIAL\\H.ZIP"), std::string::npos) << view;
  // The packet and the two attaches wait, each once.
  tree.Run({"-STAT", "-JSON"});
  EXPECT_NE(tree.host.document.find("\"waiting\":3,"), std::string::npos) << tree.host.document;
  // A notice waits beside the box packet.
  tree.Write(own + "zeltkill.pkt", "notice");
  tree.Write(kFlow1, tree.Read(kFlow1) + line("zeltkill.pkt"));
  tree.MakeDir("C:\\TARGET");
  // The flow file goes once, with the last packet of both boxes: nothing is left in it.
  const std::string move = Console({"-MOVE", "2:5020/1", "C:\\TARGET"});
  EXPECT_EQ(tree.List("C:\\TARGET"),
            (std::vector<std::string>{"58zelt58.pkt", "A.ZIP", "H.ZIP", "zeltkill.pkt"}));
  EXPECT_FALSE(tree.Exists(kFlow1));
  EXPECT_EQ(move.find("entries not in attach base"), std::string::npos) << move;
  EXPECT_TRUE(tree.List(own).empty());
}

TEST_F(BinkdOutbound, StatTellsWaitingAndOnlineFromTheFlowFileAndBinkdsMarks) {
  Attach({"A.ZIP", "B.ZIP"});
  // binkd sent B.ZIP: it no longer waits.
  std::string flow = tree.Read(kFlow1);
  flow.replace(flow.find(Line("B.ZIP")), 1, "~");
  tree.Write(kFlow1, flow);
  const struct {
    const char* mark;
    bool online;
  } cases[] = {{nullptr, false}, {kBusy1, true}, {kCall1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark ? c.mark : "no mark");
    std::filesystem::remove(HostOf(kBusy1));
    std::filesystem::remove(HostOf(kCall1));
    if (c.mark) tree.Write(c.mark, "4242\n");
    const std::string stat = Console({"-STAT"});
    const size_t row = stat.find("\n2:5020/1 ");
    ASSERT_NE(row, std::string::npos) << stat;
    const std::string line = stat.substr(row + 1, stat.find('\n', row + 1) - row - 1);
    EXPECT_EQ(line.ends_with("  online"), c.online) << line;
    tree.host.document.clear();
    tree.Run({"-STAT", "-JSON"});
    EXPECT_NE(tree.host.document.find(std::string("\"online\":") + (c.online ? "true" : "false")),
              std::string::npos)
        << tree.host.document;
    const std::string& document = tree.host.document;
    EXPECT_NE(document.find(JsonEntry("A.ZIP") + ",\"kind\":\"file\",\"hold\":false,\"date\":"
                                                 "\"2026-12-22\",\"size\":5,\"listed\":true}"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find(JsonEntry("B.ZIP") + ",\"kind\":\"file\",\"hold\":false,\"date\":"
                                                 "\"2026-12-22\",\"size\":5,\"listed\":false}"),
              std::string::npos)
        << document;
    // Only looked at: a mark of binkd's stays.
    if (c.mark) {
      EXPECT_EQ(tree.Read(c.mark), "4242\n");
    }
  }
}

// A robot request of node 1's operator.
std::string RobotRequest(const std::string& text) {
  return MessageBytes(NetmailHeader("Ivan Petrov", "Zelt", "robot", kNode1, kOurNode, kAttrPrivate),
                      text + std::string(1, '\0'));
}

TEST_F(BinkdOutbound, RobotAnswersViewAndKillFromTheFlowFile) {
  Attach({"A.ZIP", "B.ARJ"});
  tree.Write(kFlow1, tree.Read(kFlow1) + kTosserLine + "\n");
  const std::string request = std::string(kNetmail) + "7.MSG";
  tree.Write(request, RobotRequest("%VIEW\r%KILL *.ZIP\r"));
  const std::string flow = tree.Read(kFlow1);
  // binkd is at work with the requester, or calling it: the request waits.
  for (const char* mark : {kBusy1, kCall1}) {
    SCOPED_TRACE(mark);
    tree.Write(mark, "4242\n");
    ASSERT_EQ(tree.Run({"-SCAN"}), 0);
    EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"7.MSG"});
    EXPECT_EQ(tree.Read(kFlow1), flow);
    EXPECT_EQ(tree.Read(mark), "4242\n");
    std::filesystem::remove(HostOf(mark));
  }

  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  const std::vector<std::string> netmail = tree.List(kNetmail);
  ASSERT_EQ(netmail.size(), 1u);
  const std::string reply = tree.Read(kNetmail + netmail[0]);
  EXPECT_NE(reply.find(">ZELT found command %VIEW.Processing....\r"
                       "     File on attach                              Attach date  Size\r" +
                       std::string(68, '-') + "\r  1 " + Entry("A.ZIP")),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("\r  2 " + Entry("B.ARJ")), std::string::npos) << reply;
  EXPECT_NE(reply.find("Total files for node:2    Size:10\r"), std::string::npos) << reply;
  EXPECT_NE(reply.find(">ZELT found command %KILL.Processing....\rKilling attach *.ZIP \r" +
                       Entry("A.ZIP") + "\rHold attach base not found.\r>Done."),
            std::string::npos)
      << reply;
  EXPECT_EQ(tree.Read(kFlow1),
            Line("58zelt58.pkt") + "\n" + Line("B.ARJ") + "\n" + kTosserLine + "\n");
  EXPECT_FALSE(tree.Exists(Work("A.ZIP")));
  EXPECT_EQ(Live(), std::set<std::string>{Entry("B.ARJ")});
  EXPECT_FALSE(tree.Exists(kBusy1));
}

TEST_F(BinkdOutbound, KillWithTheOutboundGoneFreesNothing) {
  Attach({"A.ZIP"});
  // binkd's outbound on a drive that did not mount: no flow file was seen gone.
  std::filesystem::remove_all(HostOf("C:\\FIDO\\OUTBOUND"));
  EXPECT_EQ(tree.Run({"-KILL"}), -1);
  EXPECT_NE(tree.host.console.find("Path to binkd outbound not exist!"), std::string::npos);
  EXPECT_EQ(Live(), std::set<std::string>{Entry("A.ZIP")});
  EXPECT_TRUE(tree.Exists(Work("A.ZIP")));
  EXPECT_TRUE(tree.Exists(Work("58zelt58.pkt")));
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUTBOUND"));
}

// binkd keeps a point's outbound once it made it: one that is gone names nothing sent.
TEST_F(BinkdOutbound, KillKeepsThePointsAttachesWhenItsOutboundIsGone) {
  Attach({"A.ZIP"}, 0, kPoint);
  const std::string base = std::string(kBase) + "024SS001.07";
  const std::string before = tree.Read(base);
  std::filesystem::remove_all(HostOf("C:\\FIDO\\OUTBOUND\\139c0001.pnt"));
  ASSERT_EQ(tree.Run({"-KILL"}), 0);
  EXPECT_EQ(tree.Read(base), before);
  EXPECT_TRUE(tree.Exists(std::string(kNew) + "A.ZIP"));
  EXPECT_NE(tree.LogText().find("Outbound C:\\FIDO\\OUTBOUND\\139c0001.pnt of base file " + base +
                                " is missing: its attaches kept\r\n"),
            std::string::npos)
      << tree.LogText();
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUTBOUND\\139c0001.pnt"));
}

TEST_F(BinkdOutbound, KillKeepsTheNewFilesThatAFlowFileStillNames) {
  Attach({"A.ZIP"});
  tree.Write(std::string(kNew) + "X.ZIP", "x");
  tree.Write(std::string(kNew) + "Y.ZIP", "y");
  // A line no record stands for, as after a base lost, still wants its file.
  tree.Write(kFlow1, tree.Read(kFlow1) + HostOf(std::string(kNew) + "X.ZIP") + "\n");
  const std::string kill = Console({"-KILL"});
  EXPECT_TRUE(tree.Exists(std::string(kNew) + "X.ZIP")) << kill;
  EXPECT_FALSE(tree.Exists(std::string(kNew) + "Y.ZIP")) << kill;
  EXPECT_NE(kill.find("Delete not attached file Y.ZIP"), std::string::npos) << kill;
}

TEST_F(BinkdOutbound, KillWithTheBasesGoneLeavesWhatTheFlowFileNames) {
  Attach({"A.ZIP"});
  const std::string flow = tree.Read(kFlow1);
  std::filesystem::remove(HostOf(kBase1));
  const std::string kill = Console({"-KILL"});
  EXPECT_NE(kill.find("Nothing killed: C:\\FIDO\\BASE\\ holds none of the bases of the 1 boxes "
                      "whose lists name our files: is its drive mounted?"),
            std::string::npos)
      << kill;
  EXPECT_EQ(tree.Read(kFlow1), flow);
  EXPECT_TRUE(tree.Exists(Work("A.ZIP")));
}

TEST_F(BinkdOutbound, ARobotKillThatCannotMarkTheStationTellsTheRequester) {
  Attach({"A.ZIP"});
  const std::string flow = tree.Read(kFlow1);
  tree.Write(std::string(kNetmail) + "7.MSG", RobotRequest("%KILL *.ZIP\r"));
  tree.host.Fail(HostOp::kRenameNew, 5, "139c0001.bsy", 0, 100);
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  const std::vector<std::string> netmail = tree.List(kNetmail);
  ASSERT_EQ(netmail.size(), 1u);
  EXPECT_NE(tree.Read(kNetmail + netmail[0])
                .find(">ZELT found command %KILL.Processing....\r"
                      "Station busy: nothing killed now, try later\r>Done."),
            std::string::npos);
  EXPECT_EQ(tree.Read(kFlow1), flow);
  EXPECT_EQ(Live(), std::set<std::string>{Entry("A.ZIP")});
}

// A flow file that cannot be read, or whose new form cannot be put in its place, lets no
// attach go: every record, file and line stays.
struct Unreadable {
  const char* what;
  HostOp op;
  const char* path;
  std::vector<std::string> args;  // empty: a robot's %KILL in a -SCAN
  bool sent = false;              // binkd marked every line sent
};

class BinkdCustody : public BinkdOutbound, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(BinkdCustody, AFlowFileThatCannotBeReadOrReplacedFreesNothing) {
  const Unreadable& c = GetParam();
  Attach({"A.ZIP", "B.ZIP"});
  if (c.sent) {
    tree.Write(kFlow1, "~" + HostOf(Work("A.ZIP")) + "\n~" + HostOf(Work("B.ZIP")) + "\n");
  }
  tree.MakeDir("C:\\TARGET");
  const std::string request = std::string(kNetmail) + "7.MSG";
  if (c.args.empty()) tree.Write(request, RobotRequest("%KILL *.*\r"));
  const std::string flow = tree.Read(kFlow1);
  const std::set<std::string> live = Live();
  tree.host.Fail(c.op, 5, c.path, 0, 100);
  tree.Run(c.args.empty() ? std::vector<std::string>{"-SCAN"} : c.args);
  EXPECT_EQ(Live(), live) << tree.host.console;
  EXPECT_TRUE(tree.Exists(Work("A.ZIP")));
  EXPECT_TRUE(tree.Exists(Work("B.ZIP")));
  EXPECT_EQ(tree.Read(kFlow1), flow);
  EXPECT_FALSE(tree.Exists(kBusy1));
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUTBOUND\\zeltflo.$$$"));
  if (c.args.empty()) {
    const std::vector<std::string> netmail = tree.List(kNetmail);
    ASSERT_EQ(netmail.size(), 1u);
    EXPECT_NE(
        tree.Read(kNetmail + netmail[0])
            .find("Attach " + Entry("A.ZIP") + " kept: it could not be removed now, try later\r"),
        std::string::npos);
  }
  // The same run on a readable flow file lets them go: the fault alone kept them.
  tree.host.ClearFailures();
  if (c.args.empty()) tree.Write(request, RobotRequest("%KILL *.*\r"));
  tree.Run(c.args.empty() ? std::vector<std::string>{"-SCAN"} : c.args);
  EXPECT_EQ(Live().count(Entry("A.ZIP")), 0u) << tree.host.console;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BinkdCustody,
    ::testing::Values(
        Unreadable{"DelAllOpen", HostOp::kOpen, "139c0001.flo", {"-DEL", "2:5020/1", "0"}},
        Unreadable{"DelOneRead", HostOp::kRead, "139c0001.flo", {"-DEL", "2:5020/1", "1"}},
        Unreadable{"DelRename", HostOp::kRename, "zeltflo.$$$", {"-DEL", "2:5020/1", "0"}},
        Unreadable{"KillOpen", HostOp::kOpen, "139c0001.flo", {"-KILL"}, true},
        Unreadable{"KillRead", HostOp::kRead, "139c0001.flo", {"-KILL"}, true},
        Unreadable{"KillSearch", HostOp::kFindFirst, "139c0001.flo", {"-KILL"}, true},
        Unreadable{"MoveOpen", HostOp::kOpen, "139c0001.flo", {"-MOVE", "2:5020/1", "C:\\TARGET"}},
        Unreadable{"MoveRead", HostOp::kRead, "139c0001.flo", {"-MOVE", "2:5020/1", "C:\\TARGET"}},
        Unreadable{
            "MoveRename", HostOp::kRename, "zeltflo.$$$", {"-MOVE", "2:5020/1", "C:\\TARGET"}},
        Unreadable{"RobotKillRead", HostOp::kRead, "139c0001.flo", {}}),
    [](const ::testing::TestParamInfo<Unreadable>& param) {
      return std::string(param.param.what);
    });

}  // namespace
}  // namespace zelt
