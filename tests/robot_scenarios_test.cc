// A downlink's robot requests answered by a whole -SCAN run.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/attach_base.h"
#include "crashmail.h"
#include "fido/address.h"
#include "fido/box_name.h"
#include "fido/message.h"
#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

const FidoAddress kRequester{2, 5020, 1, 0};
const std::string kRequest = std::string(kNetmail) + "7.MSG";
// The reply takes the number after the request, which stands until the reply does.
const std::string kReply = std::string(kNetmail) + "8.MSG";

const std::string kHelpBlock =
    ">ZELT found command %HELP.\r"
    "\rWelcome to ZELT-robot help!\r"
    "If Your uplink use ZELT You can  get some information about attaches\r"
    "for Yoy. Only write message to Your uplink address and to robot ZELT.\r"
    "Now, available only 3 commands:\r\r"
    "        %HELP             - You read it now\r\r"
    "        %VIEW             - get list of attaches for You\r\r"
    "        %KILL <file_mask> - kill file(files)from attach\r"
    "                            <file_mask> is a name of file (may be with\r"
    "                            wildcards). But only one filemask per command.\r"
    "        For example\r"
    "        %KILL *.JPG\r"
    "        %KILL WIN95*.*\r\r"
    "    Good luck!                            ZELT robot by Orvanto\r"
    ">Done.\r\r\r";

std::string Request(const std::string& text, const FidoAddress& orig = kRequester,
                    const std::string& to = "Zelt") {
  return MessageBytes(NetmailHeader("Ivan Petrov", to, "robot", orig, kOurNode, kAttrPrivate),
                      text + std::string(1, '\0'));
}

MsgHeader HeaderOf(const std::string& bytes) {
  EXPECT_GE(bytes.size(), kMsgHeaderSize);
  if (bytes.size() < kMsgHeaderSize) return {};
  return DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
}

// The reply's text after its kludge lines, up to and without its NUL.
std::string ReplyBody(const std::string& bytes) {
  const std::string pid = "\x01PID: ZELT 2.00b for DOS\r";
  const size_t at = bytes.find(pid);
  if (at == std::string::npos || bytes.empty() || bytes.back() != '\0') return "<malformed>";
  return bytes.substr(at + pid.size(), bytes.size() - at - pid.size() - 1);
}

class RobotScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override { tree.WriteConfig(); }

  // Listed attaches of a node's normal box, recorded today, with files of the given sizes.
  void Attach(const FidoAddress& node, const std::vector<std::pair<std::string, size_t>>& files) {
    const std::string box = std::string(kBoxes) + BoxName(node);
    std::string list;
    std::string base;
    auto ctx = tree.Context();
    for (const auto& [name, size] : files) {
      const std::string path = box + "\\ZELT\\" + name;
      tree.Write(path, std::string(size, 'x'));
      list += "^" + path + "\r\n";
      AttachRecord record;
      record.attachDate = ctx->todayDay;
      record.SetEntry("^" + path);
      const AttachRecordBytes bytes = EncodeAttachRecord(record);
      base.append(bytes.begin(), bytes.end());
    }
    tree.Write(box + "\\tobesent.$$$", list);
    tree.Write(kBase + BoxName(node), base);
  }
  std::string Entry(const FidoAddress& node, const std::string& name) const {
    return "^" + std::string(kBoxes) + BoxName(node) + "\\ZELT\\" + name;
  }
  std::string List(const FidoAddress& node) const {
    return tree.Read(kBoxes + BoxName(node) + "\\tobesent.$$$");
  }
  std::string RunWith(const std::string& requestText) {
    std::filesystem::remove(tree.HostPath(kReply));
    tree.Write(kRequest, Request(requestText));
    EXPECT_EQ(tree.Run({"-SCAN"}), 0) << tree.host.console;
    EXPECT_FALSE(tree.Exists(kRequest));
    return tree.Read(kReply);
  }

  NodeTree tree;
};

TEST_F(RobotScenarioTest, HelpRequestGetsTheHelpText) {
  const std::string reply = RunWith("%HELP\r");
  const MsgHeader h = HeaderOf(reply);
  EXPECT_EQ(h.fromUserName, "Zelt");
  EXPECT_EQ(h.toUserName, "Ivan Petrov");
  EXPECT_EQ(h.subject, "ZELT REPORTED");
  EXPECT_EQ(h.dateTime, "22 Dec 26  12:00:00");
  EXPECT_EQ(h.Orig(), (FidoAddress{2, 5020, 52, 0}));
  EXPECT_EQ(h.Dest(), kRequester);
  EXPECT_EQ(h.attribute, 0x0181);
  const std::string text = reply.substr(kMsgHeaderSize);
  EXPECT_TRUE(text.starts_with("\x01INTL 2:5020/1 2:5020/52\r\x01MSGID: 2:5020/52 ")) << text;
  EXPECT_EQ(ReplyBody(reply), kHelpBlock);
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"8.MSG"});
  EXPECT_FALSE(tree.Exists(std::string(kTmp) + "answer.zlt"));
}

TEST_F(RobotScenarioTest, ViewThenKillInRequestOrder) {
  Attach(kRequester, {{"A.ZIP", 1234}, {"B.ARJ", 10}});
  const std::string reply = RunWith("Hello robot!\r%view\r%kill *.zip\r");
  auto row = [&](int number, const std::string& name, const std::string& size) {
    std::string shown = Entry(kRequester, name);
    shown.resize(45, ' ');
    return StringPrintf("%3d ", number) + shown + "22 Dec 2026 " + size + "\r";
  };
  EXPECT_EQ(ReplyBody(reply),
            ">ZELT found command %VIEW.Processing....\r"
            "     File on attach                              Attach date  Size\r" +
                std::string(68, '-') + "\r" + row(1, "A.ZIP", "   1.2K") +
                row(2, "B.ARJ", "    10 ") + std::string(67, '-') +
                "\r"
                "Total files:2      Total size:1.2K\r"
                "Hold attach base not found.\r"
                "Total files for node:2    Size:1.2K\r"
                ">Done.\r\r\r"
                ">ZELT found command %KILL.Processing....\r"
                "Killing attach *.ZIP \r" +
                Entry(kRequester, "A.ZIP") +
                "\r"
                "Hold attach base not found.\r"
                ">Done.\r\r\r");
  EXPECT_FALSE(tree.Exists(Entry(kRequester, "A.ZIP").substr(1)));
  EXPECT_TRUE(tree.Exists(Entry(kRequester, "B.ARJ").substr(1)));
  EXPECT_EQ(List(kRequester), Entry(kRequester, "B.ARJ") + "\r\n");
}

TEST_F(RobotScenarioTest, KillMasks) {
  struct Case {
    const char* what;
    std::string line;
    std::string mask;
    bool freesZip;
  } cases[] = {
      {"one blank", "%KILL *.ZIP", "*.ZIP", true},
      {"four blanks", "%KILL    *.ZIP", "*.ZIP", true},
      {"trailing blanks", "%KILL *.ZIP   ", "*.ZIP", true},
      {"no mask", "%KILL", "", false},
      {"mask of 200 characters", "%KILL " + std::string(200, 'Q'), std::string(200, 'Q'), false},
  };
  for (const Case& c : cases) {
    Attach(kRequester, {{"A.ZIP", 5}, {"B.ARJ", 5}});
    const std::string body = ReplyBody(RunWith(c.line + "\r"));
    const std::string freed = c.freesZip ? Entry(kRequester, "A.ZIP") + "\r" : "";
    EXPECT_EQ(body,
              ">ZELT found command %KILL.Processing....\r"
              "Killing attach " +
                  c.mask + " \r" + freed +
                  "Hold attach base not found.\r"
                  ">Done.\r\r\r")
        << c.what;
    EXPECT_EQ(tree.Exists(Entry(kRequester, "A.ZIP").substr(1)), !c.freesZip) << c.what;
  }
}

TEST_F(RobotScenarioTest, WhichLinesAreCommands) {
  struct Case {
    const char* what;
    std::string text;
    bool replied;
  } cases[] = {
      {"leading blank", " %HELP\r", false},
      {"no command at all", "Hello!\rHow are you?\r", false},
      {"after kludges and empty lines",
       "\x01MSGID: 2:5020/1 12345678\r\x01PID: GoldED\r\r\r%HELP\r", true},
      {"with a line feed after each return", "Hello\r\n\r\n%Help me\r\n", true},
  };
  for (const Case& c : cases) {
    const std::string reply = RunWith(c.text);
    EXPECT_EQ(reply.empty(), !c.replied) << c.what;
    if (c.replied) {
      EXPECT_EQ(ReplyBody(reply), kHelpBlock) << c.what;
    }
  }
}

TEST_F(RobotScenarioTest, PointGetsTheReplyAndItsOwnAttaches) {
  const FidoAddress point{2, 5020, 1, 3};
  Attach(point, {{"POINT.ZIP", 5}});
  Attach(kRequester, {{"NODE.ZIP", 5}});
  tree.Write(kRequest, Request("\x01INTL 2:5020/52 2:5020/1\r\x01"
                               "FMPT 3\r%VIEW\r",
                               {2, 5020, 1, 0}));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  const std::string reply = tree.Read(kReply);
  EXPECT_EQ(HeaderOf(reply).Dest(), point);
  EXPECT_NE(reply.find("\x01INTL 2:5020/1 2:5020/52\r\x01TOPT 3\r"), std::string::npos);
  EXPECT_NE(reply.find("POINT.ZIP"), std::string::npos);
  EXPECT_EQ(reply.find("NODE.ZIP"), std::string::npos);
}

TEST_F(RobotScenarioTest, OnlineRequesterIsAnsweredLater) {
  const std::string flag = kFlags + AddressHashName(kRequester) + ".BSY";
  tree.Write(flag, "");
  tree.Write(kRequest, Request("%HELP\r"));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_TRUE(tree.Exists(kRequest));
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"7.MSG"});
  EXPECT_NE(tree.host.console.find("Station 2:5020/1.0 online - skipped!\n"), std::string::npos);

  std::filesystem::remove(tree.HostPath(flag));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_FALSE(tree.Exists(kRequest));
  EXPECT_EQ(ReplyBody(tree.Read(kReply)), kHelpBlock);
}

TEST_F(RobotScenarioTest, OnlyRequestsToUsForZelt) {
  const std::string toOther = std::string(kNetmail) + "2.MSG";
  const std::string secondWord = std::string(kNetmail) + "3.MSG";
  tree.Write(toOther, Request("%HELP\r", kRequester, "Sysop"));
  tree.Write(secondWord, Request("%HELP\r", kRequester, "Zelt robot"));
  tree.Write(kRequest, Request("%HELP\r", kRequester, "zElT"));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_TRUE(tree.Exists(toOther));
  EXPECT_TRUE(tree.Exists(secondWord));
  EXPECT_FALSE(tree.Exists(kRequest));
  EXPECT_EQ(ReplyBody(tree.Read(kReply)), kHelpBlock);
}

TEST_F(RobotScenarioTest, ReplyNeverTakesATakenNumber) {
  tree.Write(std::string(kNetmail) + "32767.MSG", "keep");
  tree.Write(std::string(kNetmail) + "ABC.MSG", "keep too");
  tree.Write(std::string(kNetmail) + "2.MSG", "two");
  tree.Write(kRequest, Request("%HELP\r"));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_EQ(tree.Read(std::string(kNetmail) + "32767.MSG"), "keep");
  EXPECT_EQ(tree.Read(std::string(kNetmail) + "ABC.MSG"), "keep too");
  EXPECT_EQ(tree.Read(std::string(kNetmail) + "2.MSG"), "two");
  // Past 32767 the numbers start again from the lowest free one.
  EXPECT_EQ(ReplyBody(tree.Read(std::string(kNetmail) + "1.MSG")), kHelpBlock);
  EXPECT_EQ(tree.List(kNetmail),
            (std::vector<std::string>{"1.MSG", "2.MSG", "32767.MSG", "ABC.MSG"}));
}

TEST_F(RobotScenarioTest, RealPeerWritesTheRequestAndReadsTheReply) {
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  // The downlink's point writes the request; its tosser stores it as a *.msg.
  crashmail::Peer uplink("2:5020/52");
  crashmail::Letter letter;
  letter.fromAddress = "2:5020/1.3";
  letter.toName = "ZELT";
  letter.subject = "robot";
  letter.text = "Hi!\n%HELP\n";
  const auto stored = uplink.TossLetter(letter);
  ASSERT_EQ(stored.size(), 1u) << uplink.output;
  tree.Write(kRequest, stored[0].bytes);
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  ASSERT_TRUE(tree.Exists(kReply)) << tree.host.console;
  EXPECT_FALSE(tree.Exists(kRequest));

  // The reply travels in a packet to the point, whose tosser takes it as its own netmail.
  const std::string packet = std::string(kOutbound) + "REPLY.PKT";
  auto ctx = tree.Context();
  ASSERT_EQ(AppendMessageToPacket(*ctx, kReply, packet, 0), 0);
  crashmail::Peer point("2:5020/1.3");
  const auto tossed = point.TossPacket(tree.Read(packet));
  ASSERT_EQ(tossed.size(), 1u) << point.output;
  const MsgHeader h = HeaderOf(tossed[0].bytes);
  EXPECT_EQ(h.fromUserName, "Zelt");
  EXPECT_EQ(h.toUserName, "Ivan Petrov");
  EXPECT_EQ(h.subject, "ZELT REPORTED");
  const std::string text = tossed[0].bytes.substr(kMsgHeaderSize);
  EXPECT_NE(text.find("\x01INTL 2:5020/1 2:5020/52\r"), std::string::npos) << text;
  EXPECT_NE(text.find("\x01TOPT 3\r"), std::string::npos) << text;
  EXPECT_NE(text.find(kHelpBlock), std::string::npos) << text;
}

}  // namespace
}  // namespace zelt
