// -SCAN end to end: node trees in temporary directories, the whole program run on them.
#include <gtest/gtest.h>

#include <filesystem>

#include "crashmail.h"
#include "fido/day_number.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "store/attach_base.h"

namespace zelt {
namespace {

// Which box a file ends in depends on whether the test's configuration has a NODE row for the
// destination, so the same address plays different parts from test to test.
const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kNode2{2, 5020, 2, 0};
const FidoAddress kNode3{2, 5020, 3, 0};
const FidoAddress kOther{2, 5030, 7, 0};

// Spelled out instead of being built with the program's own naming function, so a change in how
// boxes are named fails these tests.
const std::string kBox1 = std::string(kBoxes) + "024SS001.00";
const std::string kBox2 = std::string(kBoxes) + "024SS002.00";
const std::string kWork1 = kBox1 + "\\ZELT";

std::string ListOf(const std::string& box) {
  return box + "\\tobesent.$$$";
}

// A base record cut down to what the tests compare. Bundles are expected with kind 1, other files
// with kind 0, and entry is the line as it stands in the node's list, caret included.
struct Record {
  int32_t date;
  int16_t kind;
  std::string entry;
  bool operator==(const Record&) const = default;
};

// Lets a failed comparison print the records in words instead of raw bytes; it has to stay in
// Record's namespace for gtest to find it.
std::ostream& operator<<(std::ostream& out, const Record& r) {
  return out << "{" << r.date << ", " << r.kind << ", " << r.entry << "}";
}

// Decodes the base from its start in whole records, in file order. A tail shorter than one record
// ends the loop and is not reported.
std::vector<Record> Records(const NodeTree& tree, const std::string& path) {
  const std::string bytes = tree.Read(path);
  std::vector<Record> records;
  for (size_t at = 0; at + kAttachRecordSize <= bytes.size(); at += kAttachRecordSize) {
    std::array<uint8_t, kAttachRecordSize> raw;
    // Plain char may be signed, so each byte is cast before the decoder sees it.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(bytes[at + i]);
    const AttachRecord r = DecodeAttachRecord(raw.data());
    records.push_back({r.attachDate, r.kind, r.Entry()});
  }
  return records;
}

// Builds the closing statistics as the masked log shows them. The counts without a parameter are
// fixed at zero, so a scenario comparing this text also asserts that nothing was killed as old,
// killed as a file or touched.
std::string Report(int total, int killed, int moved) {
  auto field = [](const std::string& label, int value) {
    std::string text = std::to_string(value);
    // Pads the number to six columns: 1 gets five spaces, 12 gets four. The size test keeps the
    // unsigned subtraction from wrapping when a number has more than six digits.
    return label + text + std::string(text.size() < 6 ? 6 - text.size() : 0, ' ');
  };
  return "# ##:##:##  Messages:\r\n# ##:##:##  " + field("Total:", total) +
         field("Killed:", killed) + "Old killed:0\r\n# ##:##:##  Files:\r\n# ##:##:##  " +
         field("Moved:", moved) + "Killed:0     Attach killed:0     Touched:0\r\n";
}

// The date is the one the test host is set to, so this holds only for tests that leave
// tree.host.date alone.
const char kLogHead[] =
    "\r\n----------  22 Dec 2026, ZELT v.2.00b for DOS\r\n"
    "# ##:##:##  Command line: 'ZELT -SCAN' - scanning netmail.\r\n";

// Each test gets a fixture of its own, and with it a fresh tree. Within a test the tree keeps its
// state between scans, which is how the tests look at a second run. Tests that loop over
// independent cases mostly make a local NodeTree instead, so that one case leaves nothing for the
// next.
class ScanScenario : public ::testing::Test {
 protected:
  // Goes through the program's command line, so configuration, log and console are covered too.
  // The result is the exit status, which stays 0 even when messages have to wait.
  int Scan() { return tree.Run({"-SCAN"}); }
  bool InNetmail(const std::string& name) const {
    return tree.Exists(std::string(kNetmail) + name);
  }
  // The day number the scan is expected to stamp into base records, taken from the test host's
  // date and not from the real clock.
  int32_t Today() const {
    return DayNumber(tree.host.date.day, tree.host.date.month, tree.host.date.year);
  }
  // PASS\\X.ZIP attached to node 1 and to node 2, with whom the mailer is working now.
  void OneFileForTwoNodes() {
    tree.WriteConfig("ROBOT Filer\r\n");
    tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
    WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode1));
    // Same file in lower case: the two names must be matched without regard to case, or the file
    // would be moved away for node 1 while node 2 still needs it.
    WriteMessage(tree, "2.MSG", AttachHeader("Filer", "c:\\fido\\pass\\x.zip", kNode2));
    // The busy flag of node 2. Its presence is what counts; the file is empty.
    tree.Write(std::string(kFlags) + "321C45.BSY", "");
  }
  // X.ZIP copied into NEW for node 1, and still in PASS for node 2.
  void ExpectCopiedForNode1() {
    // Node 1's message is done and deleted, node 2's still waits, and the file exists in both
    // places: a move instead of a copy would fail on PASS.
    EXPECT_FALSE(InNetmail("1.MSG"));
    EXPECT_TRUE(InNetmail("2.MSG"));
    EXPECT_EQ(tree.Read("C:\\FIDO\\PASS\\X.ZIP"), "x");
    EXPECT_EQ(tree.Read("C:\\FIDO\\NEW\\X.ZIP"), "x");
  }
  NodeTree tree;
};

TEST_F(ScanScenario, ArcmailBundleWithItsLetterIsTakenOver) {
  tree.WriteConfig("DEBUG\r\nFULLLOG\r\nROBOT ~Packer\r\n");
  // The host date, 22 December 2026, is a Tuesday, so the day of a .MO bundle has passed and it
  // does not have to wait.
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "bundle");
  // The length is given because the body ends in a NUL that a plain literal would lose: 20
  // characters for the MSGID line with its return, 6 for Hello with its return, and the NUL make
  // 27.
  WriteMessage(tree, "1.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFF.MO0", kNode1),
               std::string("\x01MSGID: 2:5020/52 1\rHello\r\0", 27));
  ASSERT_EQ(Scan(), 0);

  // With DEBUG and FULLLOG the log tells each step, so comparing it whole also pins the order: the
  // bundle is moved, listed and recorded before the letter is packed, and the repack flag comes
  // last.
  EXPECT_EQ(tree.LogText(),
            std::string(kLogHead) +
                "Scanning netmail\r\n Getting node parameters\r\n"
                "Putting files to busy file\r\n "
                "Analizyng attach files\r\n Checking busy systems\r\n"
                "Reading filename from node list\r\n "
                "Check filename in other busy node's lists\r\n "
                "Check filename in exclude node's lists\r\n "
                "Check filename in special node's lists\r\n "
                "Run fileprocessor\r\n Getting node parameters\r\n"
                "Process message with attach\r\n "
                "Process file C:\\FIDO\\OUT\\0000FFFF.MO0to filebox\r\n"
                "# ##:##:##  Processing attach to 2:5020/1\r\n"
                "Getting node parameters\r\n"
                "Processing fileattach C:\\FIDO\\OUT\\0000FFFF.MO0\r\n"
                "# ##:##:##  Move attach 0000FFFF.MO0\r\n"
                "Checking for exist arcmail extention\r\n"
                "FILEMOVE returned with code1\r\n"
                "Done\r\n"
                "Put file ^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\0000FFFF.MO0in tobesent\r\n"
                // A line at the end of the list is appended: no new list is moved in.
                "Checking for file is an arcmail\r\n"
                "Put filename to ZELT base\r\n "
                "Check is message has a body...Done\r\n"
                "Put message to PKT...Done\r\n"
                "Put file in tobesent\r\n"
                "FMOVE returned with code1\r\n"
                "Create repack flag\r\n" +
                Report(1, 1, 1) + "\r\n\r\n");
  // Under a scheduler the console holds no progress lines.
  EXPECT_NE(tree.host.console.find("Parsing config file C:\\ZELT\\ZELT.CTL\n"
                                   "Move file C:\\FIDO\\OUT\\0000FFFF.MO0\n"
                                   "Messages:\nTotal:1     Killed:1     Old killed:0\n"
                                   "Files:\nMoved:1     Killed:0     Attach killed:0     "
                                   "Touched:0\nAll done! See You!\n"),
            std::string::npos)
      << tree.host.console;

  EXPECT_FALSE(InNetmail("1.MSG"));
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUT\\0000FFFF.MO0"));
  EXPECT_EQ(tree.Read(kWork1 + "\\0000FFFF.MO0"), "bundle");
  // The packet line stands first although the log shows the letter being packed after the bundle
  // was listed.
  EXPECT_EQ(tree.Read(ListOf(kBox1)),
            "^" + kBox1 + "\\58ZELT58.PKT\r\n^" + kWork1 + "\\0000FFFF.MO0\r\n");
  // Only the bundle gets a base record; the packet line does not.
  EXPECT_EQ(Records(tree, std::string(kBase) + "024SS001.00"),
            (std::vector<Record>{{Today(), 1, "^" + kWork1 + "\\0000FFFF.MO0"}}));
  const PacketContents packet = ParsePacket(tree.Read(kBox1 + "\\58zelt58.pkt"));
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].fromUserName, "Packer");
  // The letter keeps its sender and text, but its subject, which named the attached file, is
  // replaced.
  EXPECT_EQ(packet.messages[0].subject, "Message filtered by ZELT!");
  EXPECT_NE(packet.messages[0].text.find("Hello\r"), std::string::npos);
  EXPECT_TRUE(tree.Exists(std::string(kPackets) + "024SS001.que"));
  // What the scan puts into the flags directory while it works must be gone when it ends.
  EXPECT_TRUE(tree.List(kFlags).empty());
}

TEST_F(ScanScenario, EveryOutcomeOfTheFileTable) {
  // The NODE row is what sends node 1's files into its box. Node 2 has no row, so its files are
  // listed from NEW or from where they lie.
  tree.WriteConfig("ROBOT Filer\r\nNODE 2:5020/1 -F5\r\n");
  const std::pair<std::string, FidoAddress> attaches[] = {
      {"C:\\FIDO\\TIC\\A.TIC", kNode1},   // to box, TIC: moved
      {"C:\\FILES\\B.ZIP", kNode1},       // to box, elsewhere: copied
      {"C:\\FIDO\\PASS\\C.ZIP", kNode2},  // no row, PASS: moved into NEW
      {"C:\\FIDO\\TIC\\D.TIC", kNode2},   // no row, TIC: moved into NEW, owned
      {"C:\\FILES\\E.ZIP", kNode2},       // no row, elsewhere: attached in place
  };
  int number = 1;
  for (const auto& [path, dest] : attaches) {
    // Each file holds its own name as content.
    tree.Write(path, FileNamePart(path));
    WriteMessage(tree, std::to_string(number++) + ".MSG", AttachHeader("Filer", path, dest));
  }
  ASSERT_EQ(Scan(), 0);

  EXPECT_TRUE(tree.List(kNetmail).empty());
  EXPECT_EQ(tree.List(kWork1), (std::vector<std::string>{"A.TIC", "B.ZIP"}));
  EXPECT_EQ(tree.List(kNew), (std::vector<std::string>{"C.ZIP", "D.TIC"}));
  EXPECT_TRUE(tree.List(kPass).empty());
  EXPECT_TRUE(tree.List(kTic).empty());
  // B.ZIP is still here because it was copied into the box, E.ZIP because it was attached in
  // place.
  EXPECT_EQ(tree.List("C:\\FILES\\"), (std::vector<std::string>{"B.ZIP", "E.ZIP"}));
  // The caret marks an entry whose file belongs to the box. B.ZIP carries it because the line
  // names the copy in the box, not the robot's original.
  EXPECT_EQ(tree.Read(ListOf(kBox1)), "^" + kWork1 + "\\A.TIC\r\n^" + kWork1 + "\\B.ZIP\r\n");
  EXPECT_EQ(tree.Read(ListOf(kBox2)),
            "C:\\FIDO\\NEW\\C.ZIP\r\n^C:\\FIDO\\NEW\\D.TIC\r\nC:\\FILES\\E.ZIP\r\n");
  // The records follow the order of the list and keep the caret, so entries can be compared as
  // text. All are kind 0, since none is a bundle.
  EXPECT_EQ(Records(tree, std::string(kBase) + "024SS002.00"),
            (std::vector<Record>{{Today(), 0, "C:\\FIDO\\NEW\\C.ZIP"},
                                 {Today(), 0, "^C:\\FIDO\\NEW\\D.TIC"},
                                 {Today(), 0, "C:\\FILES\\E.ZIP"}}));
  EXPECT_TRUE(tree.Exists(std::string(kPackets) + "024SS001.que"));
  EXPECT_TRUE(tree.Exists(std::string(kPackets) + "024SS002.que"));
  // Lists are taken in the order of the directory search; without FULLLOG nothing counts as
  // moved.
  EXPECT_EQ(tree.LogText(), std::string(kLogHead) +
                                "# ##:##:##  Processing attach to 2:5020/2\r\n"
                                "# ##:##:##  Processing attach to 2:5020/2\r\n"
                                "# ##:##:##  Processing attach to 2:5020/2\r\n"
                                "# ##:##:##  Processing attach to 2:5020/1\r\n"
                                "# ##:##:##  Processing attach to 2:5020/1\r\n" +
                                Report(5, 5, 0) + "\r\n\r\n");
  for (const char* line :
       {"Move file C:\\FIDO\\TIC\\A.TIC\n", "Copy file C:\\FILES\\B.ZIP\n",
        "Moving file C:\\FIDO\\PASS\\C.ZIP\n", "Moving file C:\\FIDO\\TIC\\D.TIC\n",
        "Attaching file C:\\FILES\\E.ZIP\n"}) {
    EXPECT_NE(tree.host.console.find(line), std::string::npos) << line;
  }
}

TEST_F(ScanScenario, HoldAndOwnBoxes) {
  // A NODE row may name a directory, which then serves as that node's box in place of one under
  // the common boxes directory.
  tree.WriteConfig("ROBOT Filer\r\nNODE 2:5020/3 C:\\OWN\r\n");
  tree.MakeDir("C:\\OWN\\");
  tree.Write("C:\\FILES\\A.ZIP", "a");
  // Both messages name the same file and both are on hold, so the results differ only through node
  // 3's row.
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FILES\\A.ZIP", kNode2, kAttrHoldForPickup),
               "Letter for two\r");
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FILES\\A.ZIP", kNode3, kAttrHoldForPickup),
               "Letter for three\r");
  ASSERT_EQ(Scan(), 0);

  const std::string hold = kBox2 + "H";
  // Hold mail goes into a box of its own, with H after the usual name. Node 2 has no row, so A.ZIP
  // is listed in place and without a caret.
  EXPECT_EQ(tree.Read(ListOf(hold)), "^" + hold + "\\58ZELT58.PKT\r\nC:\\FILES\\A.ZIP\r\n");
  EXPECT_EQ(Records(tree, std::string(kBase) + "024SS002.00H").size(), 1u);
  EXPECT_EQ(ParsePacket(tree.Read(hold + "\\58zelt58.pkt")).messages.size(), 1u);
  // Nothing went to node 2 without hold, so the plain box must not appear.
  EXPECT_FALSE(tree.Exists(kBox2));

  // The own box takes the files itself, the packet but no packet line; the base keeps the hold
  // name.
  EXPECT_EQ(tree.Read("C:\\OWN\\A.ZIP"), "a");
  // Unlike a common box, the own box has no ZELT directory between it and the file.
  EXPECT_EQ(tree.Read("C:\\OWN\\tobesent.$$$"), "^C:\\OWN\\A.ZIP\r\n");
  EXPECT_EQ(Records(tree, std::string(kBase) + "024SS003.00H"),
            (std::vector<Record>{{Today(), 0, "^C:\\OWN\\A.ZIP"}}));
  const PacketContents own = ParsePacket(tree.Read("C:\\OWN\\58zelt58.pkt"));
  ASSERT_EQ(own.messages.size(), 1u);
  EXPECT_NE(own.messages[0].text.find("Letter for three\r"), std::string::npos);
  EXPECT_FALSE(tree.Exists(std::string(kBoxes) + "024SS003.00H"));
  EXPECT_TRUE(tree.List(kNetmail).empty());
}

TEST_F(ScanScenario, SortRuleOrdersNewEntries) {
  const std::string bundle = "^" + kWork1 + "\\0000FFFF.MO0";
  const std::string file = "^" + kWork1 + "\\N.ZIP";
  // Listed in lower case below but expected in upper case: a list that is worked on comes back
  // with its names in capitals.
  const std::string waiting = "C:\\FIDO\\OUT\\00000001.MO0";
  const std::string old = "C:\\F\\OLD.ZIP";
  // The new bundle and the new file meet a list holding a waiting bundle and an old file. NO
  // appends both. ARC puts the bundle behind the waiting one, ahead of the plain files, and the
  // file at the end. FILE leaves both new entries on top, the file first.
  struct Case {
    const char* sort;
    std::vector<std::string> list;
  } cases[] = {
      {"NO", {waiting, old, bundle, file}},
      {"ARC", {waiting, bundle, old, file}},
      {"FILE", {file, bundle, waiting, old}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    NodeTree local;
    local.WriteConfig(std::string("SORT ") + c.sort + "\r\nROBOT ~Packer\r\nROBOT Filer\r\n");
    // Neither of the two listed files exists on the disk; their lines have to survive all the
    // same.
    local.Write(ListOf(kBox1), "c:\\fido\\out\\00000001.mo0\r\nC:\\F\\OLD.ZIP\r\n");
    local.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "bundle");
    local.Write("C:\\FILES\\N.ZIP", "n");
    WriteMessage(local, "1.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFF.MO0", kNode1));
    WriteMessage(local, "2.MSG", AttachHeader("Filer", "C:\\FILES\\N.ZIP", {2, 5020, 1, 0}));
    // The file goes into the box because the node has a row.
    local.Write(kConfigFile, local.Read(kConfigFile) + "NODE 2:5020/1 -S100\r\n");
    ASSERT_EQ(local.Run({"-SCAN"}), 0);
    std::string want;
    // Every line, the last one too, is expected to end in CR LF.
    for (const std::string& line : c.list) want += line + "\r\n";
    EXPECT_EQ(local.Read(ListOf(kBox1)), want);
  }
}

TEST_F(ScanScenario, BundlesInOutboundWaitForTheirDayToPass) {
  // The weekday in the bundle's extension is weighed against dayOfWeek, where 2 is Tuesday and 3
  // is Wednesday. A bundle still in its own day may grow, so it waits unless its size is already
  // over the limit.
  struct Case {
    HostDate date;
    std::string bundle;
    // The large case has 101000 bytes. That is over 100 * 1000 but under 100 * 1024 = 102400, so
    // it also fixes the unit ARC_SIZE is counted in.
    size_t size;
    bool taken;
  } cases[] = {
      {{22, 12, 2026, 2}, "0000FFFF.TU0", 10, false},  // Tuesday's bundle on Tuesday
      {{23, 12, 2026, 3}, "0000FFFF.TU0", 10, true},   // and on Wednesday
      {{23, 12, 2026, 3}, "0000FFFF.WE1", 10, false},
      {{22, 12, 2026, 2}, "0000FFFF.TU0", 101000, true},  // over ARC_SIZE 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle + " on day " + std::to_string(c.date.dayOfWeek));
    NodeTree local;
    local.host.date = c.date;
    local.WriteConfig("ROBOT ~Packer\r\n");
    const std::string path = std::string(kOutbound) + c.bundle;
    local.Write(path, std::string(c.size, 'b'));
    WriteMessage(local, "1.MSG", AttachHeader("Packer", path, kNode1));
    ASSERT_EQ(local.Run({"-SCAN"}), 0);
    // Bundle and message go together: a bundle left in outbound must keep the message that asks
    // for it.
    EXPECT_EQ(local.Exists(path), !c.taken);
    EXPECT_EQ(local.Exists(kWork1 + "\\" + c.bundle), c.taken);
    EXPECT_EQ(local.Exists(std::string(kNetmail) + "1.MSG"), !c.taken);
    if (c.taken) {
      // The record carries the day of the case, so it is worked out from the case's date and not
      // with Today(), which reads the fixture's tree.
      const int32_t day = DayNumber(c.date.day, c.date.month, c.date.year);
      EXPECT_EQ(Records(local, std::string(kBase) + "024SS001.00"),
                (std::vector<Record>{{day, 1, "^" + kWork1 + "\\" + c.bundle}}));
    }
  }
}

TEST_F(ScanScenario, BusyNodeWaitsAndSharedFileIsCopied) {
  tree.WriteConfig("ROBOT Filer\r\n");
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode1));
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode2));
  // Node 2 is busy, so its message has to wait, but the scan must still count it as needing X.ZIP
  // when it handles node 1.
  tree.Write(std::string(kFlags) + "321C45.BSY", "");
  ASSERT_EQ(Scan(), 0);
  EXPECT_FALSE(InNetmail("1.MSG"));
  EXPECT_TRUE(InNetmail("2.MSG"));
  EXPECT_EQ(tree.Read("C:\\FIDO\\PASS\\X.ZIP"), "x");
  EXPECT_EQ(tree.Read("C:\\FIDO\\NEW\\X.ZIP"), "x");
  EXPECT_EQ(tree.Read(ListOf(kBox1)), "C:\\FIDO\\NEW\\X.ZIP\r\n");
  // The flag belongs to the mailer: the scan removes its own files from this directory but must
  // leave this one.
  EXPECT_EQ(tree.List(kFlags), std::vector<std::string>{"321C45.BSY"});
  // Both messages are counted, and only node 1's was deleted.
  EXPECT_TRUE(tree.LogText().ends_with(Report(2, 1, 0) + "\r\n\r\n"));

  // Once the mailer is done, the waiting message moves the file: nobody else names it now.
  tree.host.Delete(std::string(kFlags) + "321C45.BSY");
  // NEW already holds the X.ZIP made for node 1. The move from PASS must cope with that, and node
  // 2's list then names the same file as node 1's.
  ASSERT_EQ(Scan(), 0);
  EXPECT_FALSE(InNetmail("2.MSG"));
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\PASS\\X.ZIP"));
  EXPECT_EQ(tree.Read(ListOf(kBox2)), "C:\\FIDO\\NEW\\X.ZIP\r\n");
}

TEST_F(ScanScenario, ExcludeAllLeavesEveryoneButTheSpecialNode) {
  // The row for node 3 makes it a special node, and that outweighs EXCLUDE ALL. Node 1 has no row
  // and stays excluded.
  tree.WriteConfig("ROBOT Filer\r\nEXCLUDE ALL\r\nNODE 2:5020/3 -F3\r\n");
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode1));
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode3));
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_FALSE(InNetmail("2.MSG"));
  // Copied into the special node's box: the file stays for the excluded node's message.
  EXPECT_EQ(tree.Read("C:\\FIDO\\PASS\\X.ZIP"), "x");
  EXPECT_EQ(tree.Read(std::string(kBoxes) + "024SS003.00\\ZELT\\X.ZIP"), "x");
  // An excluded node must not even get an empty box.
  EXPECT_FALSE(tree.Exists(kBox1));
}

TEST_F(ScanScenario, MessageOfferedAgainAfterAPartialRun) {
  // FULLLOG is needed for the expected Moved:1 below; without it moves are not counted.
  tree.WriteConfig("FULLLOG\r\nROBOT Filer\r\nNODE 2:5020/1 -F5\r\n");
  tree.Write("C:\\FIDO\\TIC\\A.TIC", "tic");
  tree.Write("C:\\FILES\\B.ZIP", "b");
  WriteMessage(tree, "1.MSG",
               AttachHeader("Filer", "C:\\FIDO\\TIC\\A.TIC C:\\FILES\\B.ZIP", kNode1));
  // Hits the second of the two files, after A.TIC has already been moved. The failure is used up
  // in this scan, so the next one can copy B.ZIP.
  tree.host.Fail(HostOp::kOpen, 5, "C:\\FILES\\B.ZIP");
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_EQ(tree.Read(kWork1 + "\\A.TIC"), "tic");
  // What was done before the failure stays done: A.TIC is listed at once, while the message stays
  // so that B.ZIP is tried again.
  EXPECT_EQ(tree.Read(ListOf(kBox1)), "^" + kWork1 + "\\A.TIC\r\n");
  EXPECT_EQ(tree.LogText(), std::string(kLogHead) +
                                "# ##:##:##  Processing attach to 2:5020/1\r\n"
                                "# ##:##:##  Move attach A.TIC\r\n"
                                "# ##:##:##  Copy attach B.ZIP\r\n"
                                "# ##:##:##  Can't process file C:\\FILES\\B.ZIP\r\n"
                                "# ##:##:##  Zelt file processor error  while copying 5\r\n" +
                                // The copy that failed is not counted.
                                Report(1, 0, 1) + "\r\n\r\n");

  // The moved file is missing at its old place, which counts as done; its line stays one.
  ASSERT_EQ(Scan(), 0);
  EXPECT_FALSE(InNetmail("1.MSG"));
  EXPECT_EQ(tree.Read(ListOf(kBox1)), "^" + kWork1 + "\\A.TIC\r\n^" + kWork1 + "\\B.ZIP\r\n");
  // One record per file after two runs: offering A.TIC a second time must not record it twice.
  EXPECT_EQ(Records(tree, std::string(kBase) + "024SS001.00"),
            (std::vector<Record>{{Today(), 0, "^" + kWork1 + "\\A.TIC"},
                                 {Today(), 0, "^" + kWork1 + "\\B.ZIP"}}));
}

// A node's records after its first go into the base together once its group is done. When
// that write fails, the group's messages stay and its note with them; the next scan records
// what the note lists, each file listed once, and then lets the messages go.
TEST_F(ScanScenario, RecordsThatCouldNotBeWrittenAreMadeByTheNextScan) {
  tree.WriteConfig("ROBOT Filer\r\n");
  tree.Write("C:\\FIDO\\PASS\\A.ZIP", "a");
  tree.Write("C:\\FIDO\\PASS\\B.ZIP", "b");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\A.ZIP", kNode1));
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\B.ZIP", kNode1));
  const std::string base = std::string(kBase) + "024SS001.00";
  // The write of the group and the one after it for the record alone.
  tree.host.Fail(HostOp::kWrite, dos_error::kGeneralFailure, "BASE\\024SS001.00", 1, 2);
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_TRUE(InNetmail("2.MSG"));
  // The log names the file by its new place in NEW, since the move had already been made when the
  // record failed.
  EXPECT_NE(tree.LogText().find("Can't put file C:\\FIDO\\NEW\\B.ZIP to ZELT base!"),
            std::string::npos);
  // The first record is written alone, before the group's, and so it is there.
  EXPECT_EQ(Records(tree, base), (std::vector<Record>{{Today(), 0, "C:\\FIDO\\NEW\\A.ZIP"}}));
  // The list already has both files after the first scan. Comparing it with the same text after
  // the second shows that the repair adds records but no lines.
  const std::string listed = "C:\\FIDO\\NEW\\A.ZIP\r\nC:\\FIDO\\NEW\\B.ZIP\r\n";
  EXPECT_EQ(tree.Read(ListOf(kBox1)), listed);

  ASSERT_EQ(Scan(), 0);
  EXPECT_FALSE(InNetmail("1.MSG"));
  EXPECT_FALSE(InNetmail("2.MSG"));
  EXPECT_EQ(tree.Read(ListOf(kBox1)), listed);
  EXPECT_EQ(Records(tree, base), (std::vector<Record>{{Today(), 0, "C:\\FIDO\\NEW\\A.ZIP"},
                                                      {Today(), 0, "C:\\FIDO\\NEW\\B.ZIP"}}));
  EXPECT_EQ(tree.Read("C:\\FIDO\\NEW\\B.ZIP"), "b");
}

TEST_F(ScanScenario, AListNotWrittenStillKeepsItsFilesWhereTheyAre) {
  OneFileForTwoNodes();
  // The file that tells which attaches node 2 needs. \x60 is a grave accent; the escape ends there
  // because K is not a hex digit.
  tree.host.Fail(HostOp::kOpen, 5, "321C45.\x60KQ");
  ASSERT_EQ(Scan(), 0);
  // Moving X.ZIP into NEW for node 1 would take it from busy node 2, whose list is missing.
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_TRUE(InNetmail("2.MSG"));
  EXPECT_EQ(tree.Read("C:\\FIDO\\PASS\\X.ZIP"), "x");
  EXPECT_EQ(tree.List(kNew), std::vector<std::string>{});
  // The log must give both the cause, with the error code, and its effect on message 1, so the
  // operator can see why nothing moved.
  EXPECT_EQ(tree.LogText(), std::string(kLogHead) +
                                "# ##:##:##  Can't write node list 321C45.\x60KQ! Error 5\r\n"
                                "# ##:##:##  File C:\\FIDO\\PASS\\X.ZIP of message 1.MSG is in "
                                "a node list not written: left for the next run\r\n" +
                                Report(2, 0, 0) + "\r\n\r\n");

  // With the list written the file is copied for node 1, and stays for node 2.
  ASSERT_EQ(Scan(), 0);
  ExpectCopiedForNode1();
}

TEST_F(ScanScenario, AMessageNotReadKeepsThePassFilesWhereTheyAre) {
  OneFileForTwoNodes();
  tree.Write("C:\\FILES\\Y.ZIP", "y");
  // A control: Y.ZIP lies outside PASS, so the unread message must not hold it back, although it
  // goes to the same node as X.ZIP.
  WriteMessage(tree, "3.MSG", AttachHeader("Filer", "C:\\FILES\\Y.ZIP", kNode1));
  // The header of node 2's message cannot be read: nothing tells that it needs X.ZIP.
  tree.host.Fail(HostOp::kRead, dos_error::kGeneralFailure, "NETMAIL\\2.MSG");
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_TRUE(InNetmail("2.MSG"));
  EXPECT_EQ(tree.Read("C:\\FIDO\\PASS\\X.ZIP"), "x");
  EXPECT_NE(tree.LogText().find("# ##:##:##  File C:\\FIDO\\PASS\\X.ZIP of message 1.MSG may "
                                "be needed by a message not read: left for the next run\r\n"),
            std::string::npos)
      << tree.LogText();
  // A file from elsewhere is no other node's: it goes as always.
  EXPECT_FALSE(InNetmail("3.MSG"));

  // Read the next time: X.ZIP is copied for node 1 and stays for node 2.
  ASSERT_EQ(Scan(), 0);
  ExpectCopiedForNode1();
}

TEST_F(ScanScenario, AWalkOfNetmailCutShortKeepsThePassFilesWhereTheyAre) {
  OneFileForTwoNodes();
  // The search fails after the first message, so node 2's message is never seen.
  tree.host.Fail(HostOp::kFindNext, dos_error::kGeneralFailure, "NETMAIL\\*.msg");
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_TRUE(InNetmail("2.MSG"));
  EXPECT_EQ(tree.Read("C:\\FIDO\\PASS\\X.ZIP"), "x");
  EXPECT_EQ(tree.List(kNew), std::vector<std::string>{});
  // The same wording as for a message that could not be read: to the file at stake the two cases
  // are alike.
  EXPECT_NE(tree.LogText().find("# ##:##:##  File C:\\FIDO\\PASS\\X.ZIP of message 1.MSG may "
                                "be needed by a message not read: left for the next run\r\n"),
            std::string::npos)
      << tree.LogText();

  ASSERT_EQ(Scan(), 0);
  ExpectCopiedForNode1();
}

TEST_F(ScanScenario, AnotherNodesListNotReadStillKeepsItsFiles) {
  for (HostOp op : {HostOp::kOpen, HostOp::kRead}) {
    SCOPED_TRACE(HostOpName(op));
    // Both rounds share the fixture's tree, so what the first one left has to go: a copy in NEW
    // would spoil the empty-directory check, and an old log would satisfy the search by itself. On
    // the first round there is nothing to remove, and remove just returns false.
    std::filesystem::remove(tree.HostPath("C:\\FIDO\\NEW\\X.ZIP"));
    std::filesystem::remove(tree.HostPath(kLogFile));
    OneFileForTwoNodes();
    // Node 2's list is written, then cannot be opened or read when node 1's attach asks: the
    // attach waits, its file in PASS alone, and the next run copies it as if nothing failed.
    tree.host.ClearFailures();
    // The fourth argument is how many matching calls pass first. The list is opened once to be
    // written, so the open to fail is the second; writing does not read, so the very first read
    // fails.
    tree.host.Fail(op, dos_error::kGeneralFailure, "321C45.\x60KQ", op == HostOp::kOpen ? 1 : 0);
    ASSERT_EQ(Scan(), 0);
    EXPECT_TRUE(InNetmail("1.MSG"));
    EXPECT_EQ(tree.List(kNew), std::vector<std::string>{});
    EXPECT_NE(tree.LogText().find("File C:\\FIDO\\PASS\\X.ZIP of message 1.MSG may be named by a "
                                  "node list not read: left for the next run\r\n"),
              std::string::npos);
    ASSERT_EQ(Scan(), 0);
    ExpectCopiedForNode1();
  }
}

TEST_F(ScanScenario, PlainNetmailOfASpecialNodeGoesIntoItsPacket) {
  tree.WriteConfig("NODE 2:5020/3 C:\\OWN\r\n");
  tree.MakeDir("C:\\OWN\\");
  // Attribute 0 makes these plain letters without a file. The third goes to node 1, which has no
  // row, and must stay in netmail untouched.
  WriteMessage(tree, "1.MSG", NetmailHeader("Ivan", "Sysop", "First", kOther, kNode3, 0), "One\r");
  WriteMessage(tree, "2.MSG", NetmailHeader("Petr", "Sysop", "Second", kOther, kNode3, 0), "Two\r");
  WriteMessage(tree, "3.MSG", NetmailHeader("Ivan", "Sysop", "Other", kOther, kNode1, 0),
               "Three\r");
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"3.MSG"});
  // Plain netmail goes into a packet of its own, not the 58zelt58.pkt that takes the letters of
  // attaches.
  const PacketContents packet = ParsePacket(tree.Read("C:\\OWN\\netmails.pkt"));
  ASSERT_EQ(packet.messages.size(), 2u);
  EXPECT_EQ(packet.messages[0].subject, "First");
  EXPECT_EQ(packet.messages[1].subject, "Second");
  // The second message is added to the packet the first one made, and the packet must still be
  // properly closed after it.
  EXPECT_TRUE(packet.endMarker);
  // Messages put into the packet do not count as killed, though their files are gone from netmail.
  EXPECT_EQ(tree.LogText(),
            std::string(kLogHead) +
                "# ##:##:##  Moving message 1.MSG\r\n# ##:##:##  Moving message 2.MSG\r\n" +
                Report(3, 0, 0) + "\r\n\r\n");
}

TEST_F(ScanScenario, ShortDiskSpaceLeavesEverythingForTheNextRun) {
  tree.WriteConfig("ROBOT Filer\r\nFREESPACE 100\r\n");
  // The start-up check still sees room (an unknown amount); the disk fills before the analysis.
  tree.host.Fail(HostOp::kFreeSpace, 0);
  // One byte short: FREESPACE 100 asks for 102400 bytes and 102399 are free.
  tree.host.freeSpace = 100 * 1024 - 1;
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode1));
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode2));
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(tree.List(kNetmail), (std::vector<std::string>{"1.MSG", "2.MSG"}));
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\PASS\\X.ZIP"));
  // Stopping early must still clear away what was put into the flags directory.
  EXPECT_TRUE(tree.List(kFlags).empty());
  // The messages were counted before the space was checked, so Total is 2 even though none was
  // handled.
  EXPECT_EQ(tree.LogText(), std::string(kLogHead) + "# ##:##:##  No enough disk space!\r\n" +
                                Report(2, 0, 0) + "\r\n\r\n");
  EXPECT_NE(tree.host.console.find("\nNo enough disk space!\nMessages:\n"), std::string::npos);
}

TEST_F(ScanScenario, FreeSpaceStopsAtTheAttachInHandInsideAGroup) {
  // Three 1 KB files copied into a special node's box, on a drive that holds the copies: 3.5 KB
  // free at the start, FREESPACE 2 KB. The second copy leaves less than that.
  tree.WriteConfig("ROBOT Filer\r\nFREESPACE 2\r\nNODE 2:5020/1 -F5\r\n");
  const std::string boxes = tree.HostPath(kBoxes);
  // Works out the free space anew whenever the host calls it: 3584 bytes less the .ZIP files in
  // the boxes. After one copy 2560 are left, above the 2048 that FREESPACE 2 asks for; after two
  // it is 1536, so the third must not start.
  tree.host.peer = [&](int64_t) {
    int64_t used = 0;
    std::error_code error;
    // The error code form is used because the boxes directory may not exist yet; the loop then
    // runs zero times instead of throwing.
    for (const auto& item : std::filesystem::recursive_directory_iterator(boxes, error)) {
      // Lists and packets are left out of the sum, so the figures depend on the copied files
      // alone.
      if (item.is_regular_file() && item.path().extension() == ".ZIP") used += item.file_size();
    }
    tree.host.freeSpace = 3584 - used;
  };
  for (const char* name : {"A", "B", "C"}) {
    const std::string file = std::string("C:\\FIDO\\PASS\\") + name + ".ZIP";
    tree.Write(file, std::string(1024, name[0]));
    // Turns A, B and C into 1.MSG, 2.MSG and 3.MSG.
    WriteMessage(tree, std::string(1, static_cast<char>(name[0] - 'A' + '1')) + ".MSG",
                 AttachHeader("Filer", file, kNode1));
  }
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"3.MSG"});
  EXPECT_EQ(tree.List(kWork1), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  // The copies made before the stop are complete, listed, and their messages deleted; only the
  // attach not begun is left over.
  EXPECT_EQ(tree.Read(ListOf(kBox1)), "^" + kWork1 + "\\A.ZIP\r\n^" + kWork1 + "\\B.ZIP\r\n");
  EXPECT_EQ(Occurrences(tree.LogText(), "No enough disk space!"), 1u);
  // No half-made copy may stay behind in the temporary directory.
  EXPECT_TRUE(tree.List(kTmp).empty());
}

TEST_F(ScanScenario, BadInputLeavesMessagesAndFilesWhereTheyWere) {
  tree.WriteConfig("ROBOT Filer\r\nROBOT ~Packer\r\nNODE 2:5020/3 -F2\r\n");
  tree.Write(std::string(kNetmail) + "1.MSG", "too short for a header");
  // An arcmail whose file is missing is over any limit and then not found.
  WriteMessage(tree, "2.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\MISSING.MO0", kNode1));
  // A box that cannot be made: the file stays in TIC.
  tree.Write("C:\\FIDO\\TIC\\A.TIC", "tic");
  WriteMessage(tree, "3.MSG", AttachHeader("Filer", "C:\\FIDO\\TIC\\A.TIC", kNode3));
  // Node 3 has a row, so its file must go into a box, and making that box fails with error 3.
  tree.host.Fail(HostOp::kMakeDirectory, 3, "024SS003.00");
  // A full subject without a NUL is still one name.
  std::string full = "C:\\";
  // Seven parts of nine characters after the three of the drive make 66, and the six of ABC.ZI
  // bring it to 72, the full width of the subject field in a stored message.
  for (int i = 0; i < 7; ++i) full += "ABCDEFGH\\";
  full += "ABC.ZI";
  ASSERT_EQ(full.size(), 72u);
  tree.Write(full, "x");
  WriteMessage(tree, "4.MSG", AttachHeader("Filer", full, kNode2));
  // Not a busy flag by its name, so it must neither stop the scan nor be cleared away.
  tree.Write(std::string(kFlags) + "README", "");
  ASSERT_EQ(Scan(), 0);

  // Only 4.MSG, the one with the full-width name, went through.
  EXPECT_EQ(tree.List(kNetmail), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
  EXPECT_EQ(tree.Read("C:\\FIDO\\TIC\\A.TIC"), "tic");
  EXPECT_FALSE(tree.Exists(std::string(kBoxes) + "024SS003.00"));
  EXPECT_EQ(tree.Read(ListOf(kBox2)), full + "\r\n");
  EXPECT_EQ(tree.List(kFlags), std::vector<std::string>{"README"});
  // The message too short to read still counts in the total of 4. Node 3 gets no line, because its
  // box failed before any of its attaches was begun.
  EXPECT_EQ(tree.LogText(), std::string(kLogHead) +
                                "# ##:##:##  Processing attach to 2:5020/2\r\n"
                                "# ##:##:##  Processing attach to 2:5020/1\r\n"
                                "# ##:##:##  Can't process file C:\\FIDO\\OUT\\MISSING.MO0\r\n"
                                "# ##:##:##  File not found\r\n" +
                                Report(4, 1, 0) + "\r\n\r\n");
}

TEST_F(ScanScenario, LetterThatCannotBePackedKeepsItsMessage) {
  tree.WriteConfig("ROBOT Filer\r\n");
  // A.ZIP is never created. For a file attach a missing file counts as done, so the letter alone
  // decides whether the message may go.
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FILES\\A.ZIP", kNode1), "Letter\r");
  tree.host.Fail(HostOp::kOpen, 5, "58zelt58.pkt");
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_NE(tree.LogText().find("# ##:##:##  Can't put message 1.MSG to packet! Error 5\r\n"),
            std::string::npos);
  ASSERT_EQ(Scan(), 0);
  EXPECT_FALSE(InNetmail("1.MSG"));
  // Exactly one copy: the failed attempt must leave nothing that the second scan would add to.
  EXPECT_EQ(ParsePacket(tree.Read(kBox1 + "\\58zelt58.pkt")).messages.size(), 1u);
}

TEST_F(ScanScenario, OverlongBoxPathStopsTheMessage) {
  std::string boxes = "C:\\";
  while (boxes.size() < 130) boxes += "ABCDEFGH\\";
  // The loop stops at 138 characters: 3 for the drive and 15 parts of 9. Box name and list name
  // bring the full path to 162, which the program must refuse.
  tree.MakeDir(boxes);
  std::string config = NodeTree::StandardConfig();
  // 24 is the length of the searched text, 10 characters up to the path and 14 of path. If the
  // standard configuration no longer has this line, replace throws and the test fails instead of
  // running with short paths.
  config.replace(config.find("FILEBOXES C:\\FIDO\\BOXES\\"), 24, "FILEBOXES " + boxes);
  tree.Write(kConfigFile, config + "ROBOT Filer\r\n");
  tree.Write("C:\\FIDO\\TIC\\A.TIC", "tic");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\TIC\\A.TIC", kNode1));
  ASSERT_EQ(Scan(), 0);
  // The path is found too long before anything is touched, so message and file both stay.
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\TIC\\A.TIC"));
  EXPECT_NE(
      tree.LogText().find("# ##:##:##  Path too long! " + boxes + "024SS001.00\\tobesent.$$$\r\n"),
      std::string::npos);
}

TEST_F(ScanScenario, AttachesWrittenByTheRealPeerAreTakenOver) {
  // The outside tosser may not be installed; the test is then skipped, not failed.
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  crashmail::Peer peer("2:5020/52");
  tree.WriteConfig("ROBOT Filer\r\nROBOT ~Packer\r\n");
  tree.Write("C:\\FIDO\\TIC\\A.TIC", "tic");
  tree.Write("C:\\FILES\\B.ZIP", "b");
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "bundle");

  crashmail::Letter files;
  files.fromName = "Filer";
  files.fromAddress = "2:5020/52";
  files.toAddress = "2:5020/1";
  files.subject = "C:\\FIDO\\TIC\\A.TIC C:\\FILES\\B.ZIP";
  files.text = "Files for you\n";
  files.fileAttach = true;
  auto tossed = peer.TossLetter(files);
  // The test needs exactly one message file from the tosser; the assertion guards the index below
  // and shows the tosser's own output if it wrote something else.
  ASSERT_EQ(tossed.size(), 1u) << peer.output;
  // One message under the lower-case name the tosser gave it, one under a DOS program's
  // upper-case name: both are found.
  ASSERT_TRUE(tossed[0].name.ends_with(".msg")) << tossed[0].name;
  tree.Write(std::string(kNetmail) + tossed[0].name, tossed[0].bytes);

  // Copied from the first letter, so it keeps the sender's address and the file attach mark.
  crashmail::Letter bundle = files;
  bundle.fromName = "Packer";
  bundle.toAddress = "2:5020/2";
  bundle.subject = "C:\\FIDO\\OUT\\0000FFFF.MO0";
  // Only a line end, which must not count as a letter: node 2's list below has no packet line.
  bundle.text = "\n";
  tossed = peer.TossLetter(bundle);
  ASSERT_EQ(tossed.size(), 1u) << peer.output;
  tree.Write(std::string(kNetmail) + "7.MSG", tossed[0].bytes);

  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(tree.List(kNetmail).empty());
  EXPECT_EQ(tree.Read(ListOf(kBox1)),
            "^" + kBox1 + "\\58ZELT58.PKT\r\n^C:\\FIDO\\NEW\\A.TIC\r\nC:\\FILES\\B.ZIP\r\n");
  const PacketContents packet = ParsePacket(tree.Read(kBox1 + "\\58zelt58.pkt"));
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].fromUserName, "Filer");
  // The tosser was given a line feed, while the stored message, and so the packet, ends its lines
  // with a return.
  EXPECT_NE(packet.messages[0].text.find("Files for you\r"), std::string::npos);
  EXPECT_EQ(tree.Read(kBox2 + "\\ZELT\\0000FFFF.MO0"), "bundle");
  EXPECT_EQ(tree.Read(ListOf(kBox2)), "^" + kBox2 + "\\ZELT\\0000FFFF.MO0\r\n");
  EXPECT_EQ(Records(tree, std::string(kBase) + "024SS002.00"),
            (std::vector<Record>{{Today(), 1, "^" + kBox2 + "\\ZELT\\0000FFFF.MO0"}}));
}

// A robot that names its files on a drive the host has no mapping for: taken for missing, the
// file attach would be deleted. It waits instead, and the operator learns of the mapping once.
TEST_F(ScanScenario, AnAttachOnADriveThatIsNotMappedStays) {
  tree.WriteConfig("ROBOT Filer\r\n");
  tree.Write("C:\\FILES\\C.ZIP", "c");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "D:\\FILES\\A.ZIP", kNode1));
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "D:\\FILES\\B.ZIP", kNode2));
  // A file on a mapped drive for the same node 1, to show that one unusable drive holds back only
  // the attaches that name it.
  WriteMessage(tree, "3.MSG", AttachHeader("Filer", "C:\\FILES\\C.ZIP", kNode1));
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(InNetmail("1.MSG"));
  EXPECT_TRUE(InNetmail("2.MSG"));
  EXPECT_FALSE(InNetmail("3.MSG"));
  const std::string& console = tree.host.console;
  EXPECT_NE(console.find("File D:\\FILES\\A.ZIP is on a drive that cannot be used: attach kept\n"),
            std::string::npos)
      << console;
  // Two attaches name drive D, but the hint on how to map it comes once, while the line about a
  // kept attach comes for each file.
  EXPECT_EQ(Occurrences(console, "Drive D: is not mapped: set ZELT_DRIVE_D"), 1u);
  EXPECT_EQ(Occurrences(tree.LogText(),
                        "# ##:##:##  File D:\\FILES\\B.ZIP is on a drive that "
                        "cannot be used: attach kept\r\n"),
            1u);
  // C.ZIP is attached where it lies; nothing was moved or copied for the others.
  EXPECT_NE(console.find("Moved:0 "), std::string::npos);
  // An unusable drive must not leave a started copy behind either.
  EXPECT_EQ(tree.List(kTmp), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelt
