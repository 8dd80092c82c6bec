// -SCAN end to end: node trees in temporary directories, the whole program run on them.
#include <gtest/gtest.h>

#include "base/attach_base.h"
#include "crashmail.h"
#include "fido/day_number.h"
#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "scan/packet.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kNode2{2, 5020, 2, 0};
const FidoAddress kNode3{2, 5020, 3, 0};
const FidoAddress kOther{2, 5030, 7, 0};

const std::string kBox1 = std::string(kBoxes) + "024SS001.00";
const std::string kBox2 = std::string(kBoxes) + "024SS002.00";
const std::string kWork1 = kBox1 + "\\ZELT";

std::string ListOf(const std::string& box) {
  return box + "\\tobesent.$$$";
}

struct Record {
  int32_t date;
  int16_t kind;
  std::string entry;
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
  return out << "{" << r.date << ", " << r.kind << ", " << r.entry << "}";
}

std::vector<Record> Records(const NodeTree& tree, const std::string& path) {
  const std::string bytes = tree.Read(path);
  std::vector<Record> records;
  for (size_t at = 0; at + kAttachRecordSize <= bytes.size(); at += kAttachRecordSize) {
    std::array<uint8_t, kAttachRecordSize> raw;
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(bytes[at + i]);
    const AttachRecord r = DecodeAttachRecord(raw.data());
    records.push_back({r.attachDate, r.kind, r.Entry()});
  }
  return records;
}

std::string Report(int total, int killed, int moved) {
  auto field = [](const std::string& label, int value) {
    std::string text = std::to_string(value);
    return label + text + std::string(text.size() < 6 ? 6 - text.size() : 0, ' ');
  };
  return "# ##:##:##  Messages:\r\n# ##:##:##  " + field("Total:", total) +
         field("Killed:", killed) + "Old killed:0\r\n# ##:##:##  Files:\r\n# ##:##:##  " +
         field("Moved:", moved) + "Killed:0     Attach killed:0     Touched:0\r\n";
}

const char kLogHead[] =
    "\r\n----------  22 Dec 2026, ZELT v.2.00b for DOS\r\n"
    "# ##:##:##  Command line: 'ZELT -SCAN' - scanning netmail.\r\n";

class ScanScenario : public ::testing::Test {
 protected:
  int Scan() { return tree.Run({"-SCAN"}); }
  bool InNetmail(const std::string& name) const {
    return tree.Exists(std::string(kNetmail) + name);
  }
  int32_t Today() const {
    return DayNumber(tree.host.date.day, tree.host.date.month, tree.host.date.year);
  }
  NodeTree tree;
};

TEST_F(ScanScenario, ArcmailBundleWithItsLetterIsTakenOver) {
  tree.WriteConfig("DEBUG\r\nFULLLOG\r\nROBOT ~Packer\r\n");
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "bundle");
  WriteMessage(tree, "1.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFF.MO0", kNode1),
               std::string("\x01MSGID: 2:5020/52 1\rHello\r\0", 27));
  ASSERT_EQ(Scan(), 0);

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
                "FMOVE returned with code1\r\n"
                "Put filename to ZELT base\r\n "
                "Check is message has a body...Done\r\n"
                "Put message to PKT...Done\r\n"
                "Put file in tobesent\r\n"
                "FMOVE returned with code1\r\n"
                "Create repack flag\r\n" +
                Report(1, 1, 1) + "\r\n\r\n");
  EXPECT_NE(tree.host.console.find("Checking message 1.MSG          \r"
                                   "                             \n"
                                   "Move file C:\\FIDO\\OUT\\0000FFFF.MO0\n"
                                   "Messages:\nTotal:1     Killed:1     Old killed:0\n"
                                   "Files:\nMoved:1     Killed:0     Attach killed:0     "
                                   "Touched:0\nAll done! See You!\n"),
            std::string::npos)
      << tree.host.console;

  EXPECT_FALSE(InNetmail("1.MSG"));
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUT\\0000FFFF.MO0"));
  EXPECT_EQ(tree.Read(kWork1 + "\\0000FFFF.MO0"), "bundle");
  EXPECT_EQ(tree.Read(ListOf(kBox1)),
            "^" + kBox1 + "\\58ZELT58.PKT\r\n^" + kWork1 + "\\0000FFFF.MO0\r\n");
  EXPECT_EQ(Records(tree, std::string(kBase) + "024SS001.00"),
            (std::vector<Record>{{Today(), 1, "^" + kWork1 + "\\0000FFFF.MO0"}}));
  const PacketContents packet = ParsePacket(tree.Read(kBox1 + "\\58zelt58.pkt"));
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].fromUserName, "Packer");
  EXPECT_EQ(packet.messages[0].subject, "Message filtered by ZELT!");
  EXPECT_NE(packet.messages[0].text.find("Hello\r"), std::string::npos);
  EXPECT_TRUE(tree.Exists(std::string(kPackets) + "024SS001.que"));
  EXPECT_TRUE(tree.List(kFlags).empty());
}

TEST_F(ScanScenario, EveryOutcomeOfTheFileTable) {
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
    tree.Write(path, FileNamePart(path));
    WriteMessage(tree, std::to_string(number++) + ".MSG", AttachHeader("Filer", path, dest));
  }
  ASSERT_EQ(Scan(), 0);

  EXPECT_TRUE(tree.List(kNetmail).empty());
  EXPECT_EQ(tree.List(kWork1), (std::vector<std::string>{"A.TIC", "B.ZIP"}));
  EXPECT_EQ(tree.List(kNew), (std::vector<std::string>{"C.ZIP", "D.TIC"}));
  EXPECT_TRUE(tree.List(kPass).empty());
  EXPECT_TRUE(tree.List(kTic).empty());
  EXPECT_EQ(tree.List("C:\\FILES\\"), (std::vector<std::string>{"B.ZIP", "E.ZIP"}));
  EXPECT_EQ(tree.Read(ListOf(kBox1)), "^" + kWork1 + "\\A.TIC\r\n^" + kWork1 + "\\B.ZIP\r\n");
  EXPECT_EQ(tree.Read(ListOf(kBox2)),
            "C:\\FIDO\\NEW\\C.ZIP\r\n^C:\\FIDO\\NEW\\D.TIC\r\nC:\\FILES\\E.ZIP\r\n");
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

}  // namespace
}  // namespace zelt
