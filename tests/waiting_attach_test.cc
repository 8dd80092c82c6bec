// A ROBOT program's attach that -SCAN leaves in NETMAIL gets the Sent attribute, so that the
// node's tosser, exporting NETMAIL for the robot's replies, does not take it meanwhile; the
// later -SCAN (and -MOVE) takes it over all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crashmail.h"
#include "fido/message.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kNode2{2, 5020, 2, 0};
const FidoAddress kNode3{2, 5020, 3, 0};
const std::string kTodays = std::string(kOutbound) + "0000FFFF.TU0";
const std::string kWork1 = std::string(kBoxes) + "024SS001.00\\ZELT\\";
// As a packer writes its attaches: Kill/Sent, Local.
constexpr uint16_t kPackerBits = kAttrKillSent | kAttrLocal;

uint16_t AttributeOf(const std::string& message) {
  if (message.size() < kMsgHeaderSize) return 0xFFFF;
  return DecodeMsgHeader(reinterpret_cast<const uint8_t*>(message.data())).attribute;
}

std::string WithSent(std::string message) {
  MsgHeader header = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(message.data()));
  header.attribute |= kAttrSent;
  const auto bytes = EncodeMsgHeader(header);
  message.replace(0, kMsgHeaderSize, std::string(bytes.begin(), bytes.end()));
  return message;
}

// On Tuesday: today's bundle, an attach for a busy station, one for an excluded node and one
// that no ROBOT program sent. Only the first two are ZELT's to take later: they get Sent, and
// nothing else of them changes.
TEST(WaitingAttach, ThoseLeftForALaterScanAreMarkedSentAndTakenThen) {
  NodeTree tree;
  tree.WriteConfig("ROBOT ~Packer\r\nROBOT Filer\r\nEXCLUDE 2:5020/3\r\n");
  tree.Write(kTodays, "bundle");
  tree.Write("C:\\FILES\\B.ZIP", "b");
  tree.Write("C:\\FILES\\C.ZIP", "c");
  tree.Write("C:\\FILES\\D.ZIP", "d");
  const std::string busy = std::string(kFlags) + "321C45.BSY";  // 2:5020/2
  tree.Write(busy, "");
  const std::string letter("Letter\r\0", 8);
  WriteMessage(tree, "2.msg", AttachHeader("Packer", kTodays, kNode1, kPackerBits), letter);
  WriteMessage(tree, "3.msg", AttachHeader("Filer", "C:\\FILES\\B.ZIP", kNode2, kPackerBits));
  WriteMessage(tree, "4.msg", AttachHeader("Filer", "C:\\FILES\\C.ZIP", kNode3, kPackerBits));
  WriteMessage(tree, "5.msg", AttachHeader("Sysop", "C:\\FILES\\D.ZIP", kNode1, kPackerBits));
  std::vector<std::string> before;
  for (const char* name : {"2.msg", "3.msg", "4.msg", "5.msg"}) {
    before.push_back(tree.Read(std::string(kNetmail) + name));
  }
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);

  const bool marked[] = {true, true, false, false};
  for (size_t i = 0; i < before.size(); ++i) {
    const std::string name = std::to_string(i + 2) + ".msg";
    SCOPED_TRACE(name);
    EXPECT_EQ(tree.Read(std::string(kNetmail) + name), marked[i] ? WithSent(before[i]) : before[i]);
  }
  EXPECT_EQ(AttributeOf(tree.Read(std::string(kNetmail) + "2.msg")),
            kAttrFileAttached | kPackerBits | kAttrSent);
  // Marked once: a second scan on the same day changes nothing more.
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_EQ(tree.Read(std::string(kNetmail) + "2.msg"), WithSent(before[0]));

  // On Wednesday, the station no longer busy, both are taken over as any other attach.
  tree.host.date = {23, 12, 2026, 3};
  std::filesystem::remove(tree.HostPath(busy));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_EQ(tree.List(kNetmail), (std::vector<std::string>{"4.msg", "5.msg"}));
  EXPECT_EQ(tree.Read(kWork1 + "0000FFFF.TU0"), "bundle");
  EXPECT_NE(tree.Read(std::string(kBoxes) + "024SS001.00\\58zelt58.pkt").find("Letter\r"),
            std::string::npos);
  EXPECT_EQ(tree.Read(std::string(kBoxes) + "024SS002.00\\tobesent.$$$"), "C:\\FILES\\B.ZIP\r\n");
}

// -MOVE hands over a waiting attach that -SCAN marked, as it did before the mark.
TEST(WaitingAttach, MoveHandsOverAMarkedAttach) {
  NodeTree tree;
  tree.WriteConfig("ROBOT ~Packer\r\n");
  tree.MakeDir("C:\\HANDOVER\\");
  tree.Write(kTodays, "bundle");
  WriteMessage(tree, "2.msg", AttachHeader("Packer", kTodays, kNode1, kPackerBits));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  ASSERT_EQ(AttributeOf(tree.Read(std::string(kNetmail) + "2.msg")) & kAttrSent, kAttrSent);
  ASSERT_EQ(tree.Run({"-MOVE", "5020/1", "C:\\HANDOVER"}), 0);
  EXPECT_TRUE(tree.List(kNetmail).empty()) << tree.LogText();
  EXPECT_EQ(tree.Read("C:\\HANDOVER\\0000FFFF.TU0"), "bundle");
}

// The node's crashmail exports NETMAIL (for the robot's replies) between two scans: the
// bundle of today that ZELT leaves waiting stays with ZELT, while the reply goes out. The same
// attach without ZELT's scan before is exported and deleted by crashmail: the mark is what
// keeps it.
TEST(WaitingAttach, TheNodesCrashmailLeavesAMarkedAttachAlone) {
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  NodeTree tree;
  tree.WriteConfig("ROBOT ~Packer\r\n");
  crashmail::Peer tosser("2:5020/52", tree.HostPath(kNetmail));
  tree.Write(kTodays, "bundle");
  WriteMessage(tree, "2.msg", AttachHeader("Packer", kTodays, kNode1, kPackerBits));
  const std::string attach = tree.Read(std::string(kNetmail) + "2.msg");
  {
    // Without the scan: crashmail takes the attach.
    NodeTree bare;
    crashmail::Peer other("2:5020/52", bare.HostPath(kNetmail));
    bare.Write(std::string(kNetmail) + "2.msg", attach);
    other.Scan();
    ASSERT_FALSE(bare.Exists(std::string(kNetmail) + "2.msg")) << other.output;
    ASSERT_NE(other.output.find("1 message exported"), std::string::npos) << other.output;
  }
  WriteMessage(tree, "3.msg",
               NetmailHeader("Ivan Petrov", "Zelt", "robot", kNode1, kOurNode, kAttrPrivate),
               std::string("%HELP\r\0", 7));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  ASSERT_TRUE(tree.Exists(std::string(kNetmail) + "4.msg"));

  const auto packets = tosser.Scan();
  EXPECT_NE(tosser.output.find("1 message exported"), std::string::npos) << tosser.output;
  for (const auto& packet : packets) {
    EXPECT_EQ(packet.bytes.find("0000FFFF.TU0"), std::string::npos) << packet.name;
  }
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "4.msg"));
  EXPECT_EQ(tree.Read(std::string(kNetmail) + "2.msg"), WithSent(attach));
  EXPECT_EQ(tree.Read(kTodays), "bundle");

  tree.host.date = {23, 12, 2026, 3};
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "2.msg"));
  EXPECT_EQ(tree.Read(kWork1 + "0000FFFF.TU0"), "bundle");
}

}  // namespace
}  // namespace zelt
