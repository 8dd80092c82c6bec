// A packer that writes a second attach message for a bundle already taken over, and what the
// scan tells of files that went nowhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/box_name.h"
#include "fido/day_number.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "store/attach_base.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const std::string kBox = std::string(kBoxes) + "024SS001.00";
const std::string kBundle = std::string(kOutbound) + "0000FFFF.MO0";
const std::string kEntry = "^" + kBox + "\\ZELT\\0000FFFF.MO0";
const std::string kBase1 = std::string(kBase) + "024SS001.00";

// The base's records as (date, kind, entry), in file order.
std::vector<std::tuple<int32_t, int16_t, std::string>> Records(const NodeTree& tree) {
  const std::string bytes = tree.Read(kBase1);
  std::vector<std::tuple<int32_t, int16_t, std::string>> records;
  for (size_t at = 0; at + kAttachRecordSize <= bytes.size(); at += kAttachRecordSize) {
    const AttachRecord r = DecodeAttachRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    records.emplace_back(r.attachDate, r.kind, r.Entry());
  }
  return records;
}

std::string RobotRequest(const std::string& text) {
  return MessageBytes(NetmailHeader("Ivan Petrov", "Zelt", "robot", kNode1, kOurNode, 0),
                      text + std::string(1, '\0'));
}

// Two messages of the packer for Monday's bundle, the second with a letter, then a %VIEW of
// the same station: the bundle moves once, the second message is done as well, and the
// request is answered in the same run although the station's node list stands meanwhile.
TEST(AttachedTwice, ABundleBroughtByTheFirstMessageServesTheSecond) {
  NodeTree tree;
  tree.WriteConfig("FULLLOG\r\nROBOT ~Packer\r\n");
  tree.Write(kBundle, "bundle");
  WriteMessage(tree, "1.MSG", AttachHeader("Packer", kBundle, kNode1));
  WriteMessage(tree, "2.MSG", AttachHeader("Packer", kBundle, kNode1),
               std::string("Second letter\r\0", 15));
  tree.Write(std::string(kNetmail) + "3.MSG", RobotRequest("%VIEW\r"));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);

  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"4.msg"}) << tree.LogText();
  const std::string reply = tree.Read(std::string(kNetmail) + "4.msg");
  ASSERT_GE(reply.size(), kMsgHeaderSize);
  const MsgHeader replyHeader = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(reply.data()));
  EXPECT_EQ(replyHeader.Dest(), kNode1);
  EXPECT_NE(reply.find(">ZELT found command %VIEW."), std::string::npos);

  EXPECT_EQ(tree.Read(kBox + "\\tobesent.$$$"),
            "^" + kBox + "\\58ZELT58.PKT\r\n" + kEntry + "\r\n");
  EXPECT_EQ(tree.List(kBox + "\\ZELT\\"), std::vector<std::string>{"0000FFFF.MO0"});
  const int32_t today = DayNumber(22, 12, 2026);
  EXPECT_EQ(Records(tree),
            (std::vector<std::tuple<int32_t, int16_t, std::string>>{{today, 1, kEntry}}));
  const PacketContents packet = ParsePacket(tree.Read(kBox + "\\58zelt58.pkt"));
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_NE(packet.messages[0].text.find("Second letter\r"), std::string::npos);

  const std::string log = tree.LogText();
  EXPECT_EQ(Occurrences(log, "Move attach 0000FFFF.MO0"), 1u) << log;
  for (const char* absent :
       {"renamed", "Can't process", "File not found", "not listed", "online"}) {
    EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
  }
  EXPECT_EQ(Occurrences(tree.host.console, "Move file"), 1u) << tree.host.console;
  EXPECT_NE(log.find("Total:3     Killed:2"), std::string::npos) << log;
  EXPECT_NE(log.find("Moved:1 "), std::string::npos) << log;

  // A third message for the bundle on the next day re-dates the record that stands.
  tree.host.date = {23, 12, 2026, 3};
  WriteMessage(tree, "5.MSG", AttachHeader("Packer", kBundle, kNode1));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "5.MSG"));
  EXPECT_EQ(tree.Read(kBox + "\\tobesent.$$$"),
            "^" + kBox + "\\58ZELT58.PKT\r\n" + kEntry + "\r\n");
  EXPECT_EQ(Records(tree), (std::vector<std::tuple<int32_t, int16_t, std::string>>{
                               {DayNumber(23, 12, 2026), 1, kEntry}}));
  EXPECT_EQ(tree.host.console.find("Move file", tree.host.console.find("Move file") + 1),
            std::string::npos);
}

// A bundle that lies in the box under its name but that the list does not name (the mailer
// sent it) is no bundle this message brought: it waits, told as missing, and nothing says it
// was moved or renamed.
TEST(AttachedTwice, ABundleGoneFromOutboundAndUnlistedWaits) {
  NodeTree tree;
  tree.WriteConfig("FULLLOG\r\nROBOT ~Packer\r\n");
  tree.Write(kBox + "\\ZELT\\0000FFFF.MO0", "older bundle");
  WriteMessage(tree, "1.MSG", AttachHeader("Packer", kBundle, kNode1));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_TRUE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_FALSE(tree.Exists(kBox + "\\tobesent.$$$"));
  const std::string log = tree.LogText();
  EXPECT_NE(log.find("Can't process file " + kBundle + "\r\n# ##:##:##  File not found\r\n"),
            std::string::npos)
      << log;
  for (const char* absent : {"Move attach", "renamed", "Moved:1"}) {
    EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
  }
  EXPECT_EQ(tree.host.console.find("Move file"), std::string::npos) << tree.host.console;
}

// A file attach whose file exists nowhere is not listed, and the console says so; it is
// never told as moved or counted.
TEST(AttachedTwice, AFileThatExistsNowhereIsToldOnTheConsole) {
  struct Case {
    std::string path;
    std::string config;
  } cases[] = {
      {"C:\\FIDO\\PASS\\GONE.ZIP", ""},                      // into NEW
      {"C:\\FIDO\\TIC\\GONE.TIC", ""},                       // into NEW, owned
      {"C:\\FIDO\\TIC\\GONE.TIC", "NODE 2:5020/1 -F5\r\n"},  // into the box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.config);
    NodeTree tree;
    tree.WriteConfig("FULLLOG\r\nROBOT Filer\r\n" + c.config);
    WriteMessage(tree, "1.MSG", AttachHeader("Filer", c.path, kNode1));
    ASSERT_EQ(tree.Run({"-SCAN"}), 0);
    EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "1.MSG"));
    EXPECT_NE(tree.host.console.find("File " + c.path + " not found: not listed\n"),
              std::string::npos)
        << tree.host.console;
    for (const char* absent : {"Move file", "Moving file", "Copy file"}) {
      EXPECT_EQ(tree.host.console.find(absent), std::string::npos) << tree.host.console;
    }
    const std::string log = tree.LogText();
    EXPECT_NE(log.find("File " + c.path + " of message 1 not found: not listed\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Move attach"), std::string::npos) << log;
    EXPECT_NE(log.find("Moved:0 "), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace zelt
