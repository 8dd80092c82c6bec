#include "store/box_packet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

#include "config/settings.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "node_tree.h"
#include "store/message_file.h"
#include "store/node_work.h"

namespace zelt {
namespace {

const std::string kMsg = std::string(kNetmail) + "7.MSG";
const std::string kBox = std::string(kBoxes) + "024SS001.00";
const std::string kBoxPacket = kBox + "\\58zelt58.pkt";

MsgHeader AttachHeader(const std::string& subject, uint16_t attribute = 0x0210) {
  MsgHeader h;
  h.fromUserName = "Allfix";
  h.toUserName = "SysOp";
  h.subject = subject;
  h.dateTime = "21 Dec 26  10:00:00";
  h.origZone = 2;
  h.origNet = 5020;
  h.origNode = 52;
  h.destZone = 2;
  h.destNet = 5020;
  h.destNode = 1;
  h.attribute = attribute;
  return h;
}

std::string MessageBytes(const MsgHeader& header, const std::string& text) {
  // The text follows the encoded header as it stands, with no NUL added, so a case that needs one
  // carries it itself.
  const auto bytes = EncodeMsgHeader(header);
  return std::string(bytes.begin(), bytes.end()) + text;
}

class BoxPacketTest : public ::testing::Test {
 protected:
  void Start(const std::string& extraConfig = "") {
    tree.WriteConfig(extraConfig);
    ctx = tree.Context();
  }
  PacketContents Packet() { return ParsePacket(tree.Read(kBoxPacket)); }
  // The stored message's letter into the box, read as an attach's letter is read.
  int Pack() {
    MsgHeader header;
    MsgFlags flags;
    std::string text;
    EXPECT_EQ(ReadMessageText(*ctx, kMsg, header, flags, text, ZoneOverride(ctx->settings)), 0);
    NodeWork once(*ctx, WorkMemory::kNone);
    return LetterToPacket(*ctx, header, text, kBox, once);
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(BoxPacketTest, PacksTheLetterIntoANewBox) {
  Start();
  tree.Write(kMsg, MessageBytes(AttachHeader("C:\\FILES\\A.ZIP"),
                                "\x01INTL 2:5020/1 2:5020/52\r\x01TOPT 2\rPlease find\r"));
  ASSERT_EQ(Pack(), 0);
  EXPECT_TRUE(tree.Exists(kMsg));  // the caller deletes it
  PacketContents p = Packet();
  ASSERT_TRUE(p.hasHeader);
  EXPECT_EQ(p.header.destNode, 1);
  EXPECT_EQ(p.header.destPoint, 2);
  EXPECT_EQ(p.header.origNode, 52);
  ASSERT_EQ(p.messages.size(), 1u);
  const PacketMessage& m = p.messages[0];
  EXPECT_EQ(m.header.attribute, 0x0200);
  EXPECT_EQ(m.header.dateTime, "21 Dec 26  10:00:00");
  EXPECT_EQ(m.toUserName, "SysOp");
  EXPECT_EQ(m.fromUserName, "Allfix");
  EXPECT_EQ(m.subject, "Message filtered by ZELT!");
  EXPECT_EQ(m.text,
            "\x01VIA: ZELT for DOS.\r\x01INTL 2:5020/1 2:5020/52\r\x01TOPT 2\rPlease find\r");
  EXPECT_EQ(tree.LogText(), "");

  // The box exists now; a second letter follows the first.
  tree.Write(kMsg, MessageBytes(AttachHeader("B.ZIP", 0x0011), std::string("Two\r\0junk", 9)));
  ASSERT_EQ(Pack(), 0);
  p = Packet();
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_TRUE(p.endMarker);
  EXPECT_EQ(p.messages[1].header.attribute, 0x0001);
  EXPECT_EQ(p.messages[1].text, "\x01VIA: ZELT for DOS.\rTwo\r");
}

// Letters of one node go into the packet held open since the last one. The mailer sends the
// packet (reads it, then deletes it) right before each step of the next letter: that letter
// then went out with what it read, or stands in a new packet under the name, never in none.
TEST(LetterToPacketTest, ALetterIsNotLostWhenTheMailerTakesThePacketMeanwhile) {
  const std::string sent = kBox + "\\SENT.PKT";
  for (int64_t at = 1;; ++at) {
    SCOPED_TRACE("mailer at step " + std::to_string(at));
    NodeTree tree;
    tree.WriteConfig();
    auto ctx = tree.Context();
    auto lettersIn = [&](const std::string& path) {
      std::vector<std::string> texts;
      if (!tree.Exists(path)) return texts;
      for (const PacketMessage& m : ParsePacket(tree.Read(path)).messages) texts.push_back(m.text);
      return texts;
    };
    NodeWork work(*ctx);
    ASSERT_EQ(LetterToPacket(*ctx, AttachHeader("A.ZIP"), "One\r", kBox, work), 0);
    bool taken = false;
    tree.host.CountFromHere();
    tree.host.peer = [&](int64_t step) {
      if (step != at) return;
      // What it sends is what it read; the packet goes once it is sent.
      tree.Write(sent, tree.Read(kBoxPacket));
      std::filesystem::remove(tree.HostPath(kBoxPacket));
      taken = true;
    };
    ASSERT_EQ(LetterToPacket(*ctx, AttachHeader("B.ZIP"), "Two\r", kBox, work), 0);
    tree.host.peer = nullptr;
    if (!taken) break;
    std::vector<std::string> all = lettersIn(sent);
    for (const std::string& text : lettersIn(kBoxPacket)) all.push_back(text);
    const std::string two = "\x01VIA: ZELT for DOS.\rTwo\r";
    EXPECT_GE(std::count(all.begin(), all.end(), two), 1);
    EXPECT_TRUE(ParsePacket(tree.Read(sent)).endMarker);
  }
}

TEST_F(BoxPacketTest, KeepHeaderSubjects) {
  struct Case {
    const char* subject;
    const char* kept;
  };
  const Case cases[] = {
      {"C:\\FILES\\A.ZIP C:\\OUT\\B.ZIP", "A.ZIP B.ZIP"},
      {"C:\\FILES\\A.ZIP", "A.ZIP "},
      {"A.ZIP", "A.ZIP "},
      {"C:\\A.ZIP C:\\B.ZIP C:\\C\\D.ZIP", "A.ZIP D.ZIP"},
      {"", " "},
      {"C:\\FILES\\", " "},
  };
  Start("KEEPHEADER\r\n");
  for (const Case& c : cases) {
    EXPECT_EQ(PacketSubject(*ctx, c.subject), c.kept) << c.subject;
  }
  tree.Write(kMsg, MessageBytes(AttachHeader(cases[0].subject), "Hi\r"));
  ASSERT_EQ(Pack(), 0);
  ASSERT_EQ(Packet().messages.size(), 1u);
  EXPECT_EQ(Packet().messages[0].subject, "A.ZIP B.ZIP");

  NodeTree plain;
  plain.WriteConfig();
  auto other = plain.Context();
  for (const Case& c : cases) EXPECT_EQ(PacketSubject(*other, c.subject), kFilteredSubject);
}

TEST_F(BoxPacketTest, DebugLinesAndNoZone) {
  Start("DEBUG\r\nNOZONE\r\n");
  tree.Write(kMsg, MessageBytes(AttachHeader("A"), "\x01INTL 3:1/2 1:3/4\r"));
  ASSERT_EQ(Pack(), 0);
  EXPECT_EQ(tree.LogText(), "Put message to PKT...Done\r\n");
  const PacketContents p = Packet();
  EXPECT_EQ(p.header.origZone, 2);  // the main address's zone
  EXPECT_EQ(p.header.destZone, 2);
  EXPECT_EQ(p.header.destNet, 1);
}

TEST_F(BoxPacketTest, Failures) {
  Start();
  tree.Write(kMsg, MessageBytes(AttachHeader("A"), "Hi\r"));
  tree.host.Fail(HostOp::kMakeDirectory, 3, "024SS001");
  EXPECT_EQ(Pack(), 3);
  EXPECT_FALSE(tree.Exists(kBox));

  tree.host.Fail(HostOp::kOpen, 4, "58zelt58");
  EXPECT_EQ(Pack(), 4);
  EXPECT_FALSE(tree.Exists(kBoxPacket));

  EXPECT_EQ(Pack(), 0);
  EXPECT_EQ(Packet().messages.size(), 1u);
}

TEST_F(BoxPacketTest, MessageHasBody) {
  Start();
  struct Case {
    const char* name;
    std::string text;
    bool body;
  };
  const std::string longKludge = "\x01PATH: " + std::string(5000, '1') + "\r";
  const Case cases[] = {
      {"kludges and empty lines", "\x01INTL 1:2/3 4:5/6\r\r\x01MSGID: x\r\r\r", false},
      {"one text line after the kludges", "\x01INTL 1:2/3 4:5/6\r\x01PID: x\rHello\r", true},
      {"text without cr", "\x01PID: x\rH", true},
      {"text begins with nul", std::string("\0Hello\r", 7) + std::string(5000, 'x'), false},
      {"text after the nul", std::string("\x01PID: x\r\0Hello\r", 15), false},
      {"line feeds that start lines", "\x01PID: x\r\n\x01MSGID: y\r\n\r\n", false},
      {"text after a line feed", "\x01PID: x\r\nHello\r", true},
      {"second line feed is text", "\r\n\n", true},
      {"kludge longer than the window", longKludge + "\r", false},
      {"text after a long kludge", longKludge + "Hi\r", true},
      {"kludge without end", "\x01PID: " + std::string(3000, 'x'), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    tree.Write(kMsg, MessageBytes(AttachHeader("A"), c.text));
    EXPECT_EQ(MessageHasBody(*ctx, kMsg), c.body) << c.name;
  }
  tree.Write(kMsg, "short");
  EXPECT_FALSE(MessageHasBody(*ctx, kMsg));
  EXPECT_FALSE(MessageHasBody(*ctx, std::string(kNetmail) + "99.MSG"));
  EXPECT_EQ(tree.LogText(), "");
}

TEST_F(BoxPacketTest, MessageHasBodyLogs) {
  Start("DEBUG\r\nSHARE 2\r\n");
  tree.Write(kMsg, MessageBytes(AttachHeader("A"), "Hi\r"));
  tree.host.Fail(HostOp::kOpen, 32, "7.MSG");
  EXPECT_TRUE(MessageHasBody(*ctx, kMsg));
  tree.host.Fail(HostOp::kOpen, 33, "7.MSG", 0, 2);
  EXPECT_FALSE(MessageHasBody(*ctx, kMsg));
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  ISMSGBODY ERROR 32\r\n"
            "Check is message has a body...Done\r\n"
            "# ##:##:##  ISMSGBODY ERROR 33\r\n");
  EXPECT_EQ(tree.host.waitedSeconds, 4);
}

}  // namespace
}  // namespace zelt
