// A downlink's robot requests answered by a whole -SCAN run.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/zelt.h"
#include "crashmail.h"
#include "fido/address.h"
#include "fido/box_name.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "store/attach_base.h"
#include "store/message_file.h"

namespace zelt {
namespace {

// Node 2:5020/1, not a point. It sends the requests unless a case names another address, and the
// expected log lines spell it out as text, so a change here must be made there too.
const FidoAddress kRequester{2, 5020, 1, 0};
// The number is fixed at 7 so that the reply's name is known beforehand: with nothing higher in
// NETMAIL the next number is 8.
const std::string kRequest = std::string(kNetmail) + "7.MSG";
// The reply takes the number after the request's; named in lower case.
const std::string kReply = std::string(kNetmail) + "8.msg";

// Compared byte for byte with the reply, so the odd spelling and blanks belong to the expected
// text and lines end in a bare carriage return. The command lines in it are indented. A line with
// a leading blank is not taken as a command, so this text sent back as a request holds none.
const std::string kHelpText =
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
    "    Good luck!                            ZELT robot by Orvanto\r";
// The help as the answer to a command, between the line that names the command and the closing
// Done line. Built from kHelpText when the program starts, so it has to stand below it in this
// file.
const std::string kHelpBlock = ">ZELT found command %HELP.\r" + kHelpText + ">Done.\r\r\r";
// The same help when no command was found. It has no Done line after it, as nothing was carried
// out.
const std::string kNoCommandReply = ">ZELT found no command.\r" + kHelpText;

// The header carries no point number that the tests rely on. A request from a point is written
// with its node's address here and the point in a FMPT line at the start of the text.
std::string Request(const std::string& text, const FidoAddress& orig = kRequester,
                    const std::string& to = "Zelt", const std::string& subject = "robot") {
  // The closing NUL is added as a one-character string, because a "\0" literal would be taken as
  // an empty string and add nothing.
  return MessageBytes(NetmailHeader("Ivan Petrov", to, subject, orig, kOurNode, kAttrPrivate),
                      text + std::string(1, '\0'));
}

// The lines of a log text that contain a piece, in order.
std::string LinesWith(const std::string& log, const std::string& piece) {
  // Each kept line keeps its line end, so the result can be compared with literals ending in \r\n.
  // With "ab\r\nc\r\na" and the piece "a" the result is "ab\r\na": the last line has no line end
  // and runs to the end of the text. An empty log gives an empty string.
  std::string lines;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find("\r\n", at);
    // Moves past both characters of the line end, so that the next search starts on the next line
    // and the loop comes to its end.
    end = end == std::string::npos ? log.size() : end + 2;
    const std::string line = log.substr(at, end - at);
    if (line.find(piece) != std::string::npos) lines += line;
    at = end;
  }
  return lines;
}

MsgHeader HeaderOf(const std::string& bytes) {
  EXPECT_GE(bytes.size(), kMsgHeaderSize);
  // EXPECT_GE reports a short message but lets the test go on, so this return keeps the decoder
  // from reading past the end of the bytes. The caller then compares against an empty header.
  if (bytes.size() < kMsgHeaderSize) return {};
  return DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
}

// The reply's text after its kludge lines, up to and without its NUL.
std::string ReplyBody(const std::string& bytes) {
  // The PID line is taken as the last kludge line, so the body starts right behind it. A reply
  // without that line or without a NUL as its last byte comes back as "<malformed>", which matches
  // no expected body and shows up in the failure message.
  const std::string pid = "\x01PID: ZELT 2.00b for DOS\r";
  const size_t at = bytes.find(pid);
  if (at == std::string::npos || bytes.empty() || bytes.back() != '\0') return "<malformed>";
  // The last 1 taken off is the NUL. The count can't fall below zero: the PID line ends in a
  // carriage return and the last byte is a NUL, so at least that byte follows it.
  return bytes.substr(at + pid.size(), bytes.size() - at - pid.size() - 1);
}

// A %HELP request to ZELT as a downlink's editor writes it, for crashwrite.
crashmail::Letter HelpRequest(const std::string& from, const std::string& to) {
  // The sender's name is left as Letter sets it; the tests expect the reply to go to Ivan Petrov.
  // Lines end in \n here, unlike the bare \r in the requests built by Request.
  crashmail::Letter letter;
  letter.fromAddress = from;
  letter.toName = "ZELT";
  letter.toAddress = to;
  letter.subject = "robot";
  letter.text = "%HELP\n";
  return letter;
}

// Gives each test a node tree of its own with a config already written. A test sets out attaches
// with Attach, sends one request through RunWith or RunWithRequest, and then compares the reply,
// the box and the log. Tests that need a second request or other letters beside it write the files
// and run -SCAN themselves.
class RobotScenarioTest : public ::testing::Test {
 protected:
  // A test that needs NODE, ADDRESS or AKA rows calls WriteConfig again with them before its first
  // run.
  void SetUp() override { tree.WriteConfig(); }

  // Listed attaches of a node's normal box, recorded today, with files of the given sizes.
  void Attach(const FidoAddress& node, const std::vector<std::pair<std::string, size_t>>& files) {
    // An attach is known in three places, which have to agree: the file in the box, its line in
    // the list and its record in the base. List and base are put together from nothing in each
    // call and written once at the end, so a loop can call this before each case to bring a killed
    // file back.
    const std::string box = std::string(kBoxes) + BoxName(node);
    std::string list;
    std::string base;
    auto ctx = tree.Context();
    for (const auto& [name, size] : files) {
      const std::string path = box + "\\ZELT\\" + name;
      tree.Write(path, std::string(size, 'x'));
      list += "^" + path + "\r\n";
      AttachRecord record;
      // The day comes from the tree's own context and not from the machine, which is why %VIEW can
      // be expected to print 22 Dec 2026.
      record.attachDate = ctx->todayDay;
      record.SetEntry("^" + path);
      const AttachRecordBytes bytes = EncodeAttachRecord(record);
      base.append(bytes.begin(), bytes.end());
    }
    tree.Write(box + "\\tobesent.$$$", list);
    tree.Write(kBase + BoxName(node), base);
  }
  // The list line of an attach, with the caret in front. Tests that want the file itself take
  // substr(1) to drop the caret and get the plain path.
  std::string Entry(const FidoAddress& node, const std::string& name) const {
    return "^" + std::string(kBoxes) + BoxName(node) + "\\ZELT\\" + name;
  }
  std::string List(const FidoAddress& node) const {
    return tree.Read(kBoxes + BoxName(node) + "\\tobesent.$$$");
  }
  std::string RunWith(const std::string& requestText) {
    return RunWithRequest(Request(requestText));
  }
  // Returns the reply's bytes, or an empty string when the run wrote none. It also checks that the
  // run ended with 0 and that the request is gone, so a test for a request that must stay in place
  // can't use it.
  std::string RunWithRequest(const std::string& request) {
    // A reply left by an earlier case would push the next one to number 9, and the test would read
    // the old 8.msg again. Removing a file that isn't there is no error, so the first call needs
    // no check.
    std::filesystem::remove(tree.HostPath(kReply));
    tree.Write(kRequest, request);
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
  // The two ends are swapped against the request: the reply comes from our node and goes to the
  // address that wrote.
  EXPECT_EQ(h.Orig(), (FidoAddress{2, 5020, 52, 0}));
  EXPECT_EQ(h.Dest(), kRequester);
  // The bits are Private 0x0001, Kill/Sent 0x0080 and Local 0x0100. Kill/Sent is what makes a
  // tosser delete the reply once it is exported.
  EXPECT_EQ(h.attribute, 0x0181);
  const std::string text = reply.substr(kMsgHeaderSize);
  // INTL names the destination first and then the origin. The check stops behind the address in
  // MSGID and leaves the serial after it open.
  EXPECT_TRUE(text.starts_with("\x01INTL 2:5020/1 2:5020/52\r\x01MSGID: 2:5020/52 ")) << text;
  EXPECT_EQ(ReplyBody(reply), kHelpBlock);
  // Named in lower case, so that tossers on a case-sensitive file system find it.
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"8.msg"});
  // The file in which the answer is put together must not stay behind in the temporary directory.
  EXPECT_FALSE(tree.Exists(std::string(kTmp) + "answer.zlt"));
}

// The greeting is passed over, and commands in lower case are found and shown in upper case. The
// listing still holds A.ZIP although the same request kills it, because %VIEW comes first.
TEST_F(RobotScenarioTest, ViewThenKillInRequestOrder) {
  Attach(kRequester, {{"A.ZIP", 1234}, {"B.ARJ", 10}});
  const std::string reply = RunWith("Hello robot!\r%view\r%kill *.zip\r");
  // One line of the listing: the number in three columns, the entry filled up to 45, the date and
  // the size. 1234 bytes show as 1.2K, and so does the total of 1244, while 10 bytes are shown as
  // they are with a blank where the K would stand.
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
  // The kill has to reach both the file on disk and its line in the list, and leave the other
  // attach as it was.
  EXPECT_FALSE(tree.Exists(Entry(kRequester, "A.ZIP").substr(1)));
  EXPECT_TRUE(tree.Exists(Entry(kRequester, "B.ARJ").substr(1)));
  EXPECT_EQ(List(kRequester), Entry(kRequester, "B.ARJ") + "\r\n");
}

TEST_F(RobotScenarioTest, KillMasks) {
  // Blanks around the mask don't count: "%KILL    *.ZIP" and "%KILL *.ZIP   " both report the mask
  // "*.ZIP". A long mask is shown in full and here frees nothing. B.ARJ is there so that a mask
  // which frees too much would show up in the report.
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
      {"blanks only", "%KILL    ", "", false},
      {"mask of 200 characters", "%KILL " + std::string(200, 'Q'), std::string(200, 'Q'), false},
  };
  for (const Case& c : cases) {
    // Set out again for each case, since the cases before may have killed A.ZIP.
    Attach(kRequester, {{"A.ZIP", 5}, {"B.ARJ", 5}});
    const std::string body = ReplyBody(RunWith(c.line + "\r"));
    const std::string freed = c.freesZip ? Entry(kRequester, "A.ZIP") + "\r" : "";
    // Without a mask nothing is looked for, and the requester learns how to write one.
    const std::string report =
        c.mask.empty()
            ? ">ZELT: %KILL needs a file mask, for example %KILL *.TIC\r"
            : "Killing attach " + c.mask + " \r" + freed + "Hold attach base not found.\r";
    EXPECT_EQ(body, ">ZELT found command %KILL.Processing....\r" + report + ">Done.\r\r\r")
        << c.what;
    EXPECT_EQ(tree.Exists(Entry(kRequester, "A.ZIP").substr(1)), !c.freesZip) << c.what;
  }
}

TEST_F(RobotScenarioTest, WhichLinesAreCommands) {
  // A command has to start in the first column, so " %HELP" is plain text. Letter case and words
  // after %HELP make no difference, and a line feed left over from a \r\n line end doesn't count
  // as a first character.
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
    // The log grows from case to case, so its length before the run marks where this case's own
    // lines begin.
    const std::string logBefore = tree.LogText();
    // A request without a command gets what the robot understands, and the log says so.
    EXPECT_EQ(ReplyBody(RunWith(c.text)), c.replied ? kHelpBlock : kNoCommandReply) << c.what;
    EXPECT_EQ(LinesWith(tree.LogText().substr(logBefore.size()), "Robot request"),
              c.replied ? "" : "# ##:##:##  Robot request from 2:5020/1 had no command\r\n")
        << c.what;
  }
}

// The letter has the robot as its sender and a report's subject, and its text is what the robot
// itself sends when it finds no command. It is still taken out of NETMAIL and logged, so it isn't
// looked at again on the next run.
TEST_F(RobotScenarioTest, ARobotsReplyWithoutACommandIsNotAnswered) {
  // Another node's robot answering us would get our answer, and answer it in turn.
  const std::string reply = RunWithRequest(MessageBytes(
      NetmailHeader("Zelt", "Zelt", "Zelt reported", kRequester, kOurNode, kAttrPrivate),
      ">ZELT found no command.\r" + kHelpText + std::string(1, '\0')));
  EXPECT_EQ(reply, "");
  EXPECT_EQ(LinesWith(tree.LogText(), "Robot request"),
            "# ##:##:##  Robot request from 2:5020/1 had no command\r\n");
}

TEST_F(RobotScenarioTest, PointGetsTheReplyAndItsOwnAttaches) {
  // The point belongs to the same node as kRequester. Both get an attach, so a listing made for
  // the node instead of the point would show NODE.ZIP.
  const FidoAddress point{2, 5020, 1, 3};
  Attach(point, {{"POINT.ZIP", 5}});
  Attach(kRequester, {{"NODE.ZIP", 5}});
  // The literal is split before FMPT because F is a hex digit: written in one piece, the compiler
  // would read \x01F as the start of one longer escape.
  tree.Write(kRequest, Request("\x01INTL 2:5020/52 2:5020/1\r\x01"
                               "FMPT 3\r%VIEW\r",
                               {2, 5020, 1, 0}));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  const std::string reply = tree.Read(kReply);
  EXPECT_EQ(HeaderOf(reply).Dest(), point);
  // INTL holds both addresses without their points, so the point the reply is meant for has to
  // follow in a TOPT line.
  EXPECT_NE(reply.find("\x01INTL 2:5020/1 2:5020/52\r\x01TOPT 3\r"), std::string::npos);
  EXPECT_NE(reply.find("POINT.ZIP"), std::string::npos);
  EXPECT_EQ(reply.find("NODE.ZIP"), std::string::npos);
}

TEST_F(RobotScenarioTest, OnlineRequesterIsAnsweredLater) {
  // The busy flag of the requester's address marks the station as online.
  const std::string flag = kFlags + AddressHashName(kRequester) + ".BSY";
  tree.Write(flag, "");
  tree.Write(kRequest, Request("%HELP\r"));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  // While the flag is there the request stays untouched and no reply is started. Once it is
  // removed, the same file is answered by the next run.
  EXPECT_TRUE(tree.Exists(kRequest));
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"7.MSG"});
  EXPECT_NE(tree.host.console.find("Station 2:5020/1.0 online - skipped!\n"), std::string::npos);

  std::filesystem::remove(tree.HostPath(flag));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_FALSE(tree.Exists(kRequest));
  EXPECT_EQ(ReplyBody(tree.Read(kReply)), kHelpBlock);
}

TEST_F(RobotScenarioTest, OnlyRequestsToUsForZelt) {
  // The robot's name has to be the whole addressee, in any letter case: "zElT" is answered, "Zelt
  // robot" and "Sysop" are left alone. All three letters lie there in one run, so the skipped ones
  // must not keep the third from its answer.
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
  // With 32767 taken there is no higher number left. The search then starts from 2, which is
  // taken, and ends at 3. ABC.MSG has no number and must neither count nor be overwritten.
  tree.Write(std::string(kNetmail) + "32767.MSG", "keep");
  tree.Write(std::string(kNetmail) + "ABC.MSG", "keep too");
  tree.Write(std::string(kNetmail) + "2.MSG", "two");
  tree.Write(kRequest, Request("%HELP\r"));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_EQ(tree.Read(std::string(kNetmail) + "32767.MSG"), "keep");
  EXPECT_EQ(tree.Read(std::string(kNetmail) + "ABC.MSG"), "keep too");
  EXPECT_EQ(tree.Read(std::string(kNetmail) + "2.MSG"), "two");
  // Past 32767 the numbers start again from the lowest free one, never 1.
  EXPECT_EQ(ReplyBody(tree.Read(std::string(kNetmail) + "3.msg")), kHelpBlock);
  EXPECT_EQ(tree.List(kNetmail),
            (std::vector<std::string>{"2.MSG", "3.msg", "32767.MSG", "ABC.MSG"}));
}

// The freed text holds whole entries, each with its closing \r, or is empty when the mask matched
// nothing. The blank after the mask is part of the report.
std::string KillBlock(const std::string& mask, const std::string& freed) {
  return ">ZELT found command %KILL.Processing....\r"
         "Killing attach " +
         mask + " \r" + freed + "Hold attach base not found.\r>Done.\r\r\r";
}

TEST_F(RobotScenarioTest, PasswordsAndRepeatedCommands) {
  // DEBUG on, so that no line of the log, debug or not, can carry a password unseen.
  tree.WriteConfig(
      "DEBUG\r\n"
      "NODE 2:5020/1 -PSecret\r\n"
      "NODE 2:5020/1.3 -PPointPw\r\n"
      "NODE 2:5020/2 -F5\r\n");
  // 2:5020/2 has a row without a password, 2:5020/1.3 a password of its own, and 2:5020/1.4 no row
  // at all. The last is served without a password: it doesn't take over the one of its node.
  const FidoAddress plain{2, 5020, 2, 0}, point{2, 5020, 1, 3}, otherPoint{2, 5020, 1, 4};
  const std::string wrong = ">ZELT: wrong or missing password, no command carried out.\r";
  // The entry's path depends on the address of each case, so a marker stands in for it here and
  // the loop puts the real line in.
  const std::string kill = KillBlock("*.ZIP", "<FREED>");
  const std::string wrongLog = "# ##:##:##  Robot request from 2:5020/1 with a wrong password\r\n";
  std::string flood;
  // 60000 bytes of one and the same command. It must give one help text and no notice about too
  // many commands, so repeats are dropped before the limit of 20 is counted.
  for (int i = 0; i < 10000; ++i) flood += "%HELP\r";
  // A wrong password stops the whole request: no command runs, the reply says so without naming
  // any, and the log gets one line. The password is looked for in the subject, without regard to
  // case or blanks around it; the same word in the text doesn't help.
  struct Case {
    const char* what;
    FidoAddress from;
    std::string subject;
    std::string text;
    std::string body;  // <FREED> stands for the killed entry's line
    std::string log;   // the robot's own lines
    bool killed;
  } cases[] = {
      {"right password", kRequester, "secret", "%KILL *.ZIP\r", kill, "", true},
      {"right password, blanks and case", kRequester, "  SeCrEt  ", "%KILL *.ZIP\r", kill, "",
       true},
      {"wrong password", kRequester, "secrets", "%KILL *.ZIP\r%HELP\r", wrong, wrongLog, false},
      {"missing password", kRequester, "", "%KILL *.ZIP\r", wrong, wrongLog, false},
      {"password inside the text only", kRequester, "robot", "SECRET\r%KILL *.ZIP\r", wrong,
       wrongLog, false},
      {"no command, wrong password", kRequester, "x", "Hello\r", wrong, wrongLog, false},
      {"node without a password", plain, "anything", "%KILL *.ZIP\r", kill, "", true},
      {"point with its own password", point, "pointpw", "%KILL *.ZIP\r", kill, "", true},
      {"point with its node's password", point, "secret", "%KILL *.ZIP\r", wrong,
       "# ##:##:##  Robot request from 2:5020/1.3 with a wrong password\r\n", false},
      {"point without a row of its own", otherPoint, "", "%KILL *.ZIP\r", kill, "", true},
      {"repeated lines run once", plain, "",
       "%HELP\r%help\r%HELP   \r%KILL *.ZIP\r%kill  *.zip \r%KILL *.ZIP\r", kHelpBlock + kill, "",
       true},
      {"a flood of one line", plain, "", flood, kHelpBlock, "", false},
  };
  for (const Case& c : cases) {
    Attach(c.from, {{"A.ZIP", 5}});
    std::string text = c.text;
    // The header gets the node's address, so a point's number travels in the FMPT line, as in a
    // real point's letter.
    if (c.from.point != 0) {
      text = "\x01INTL 2:5020/52 2:5020/1\r\x01" + StringPrintf("FMPT %d\r", c.from.point) + text;
    }
    const std::string logBefore = tree.LogText();
    const std::string reply =
        RunWithRequest(Request(text, {c.from.zone, c.from.net, c.from.node, 0}, "Zelt", c.subject));
    std::string body = c.body;
    if (const size_t at = body.find("<FREED>"); at != std::string::npos) {
      // 7 is the length of the marker <FREED>.
      body.replace(at, 7, Entry(c.from, "A.ZIP") + "\r");
    }
    EXPECT_EQ(HeaderOf(reply).Dest(), c.from) << c.what;
    EXPECT_EQ(ReplyBody(reply), body) << c.what;
    const std::string log = tree.LogText().substr(logBefore.size());
    EXPECT_EQ(LinesWith(log, "Robot request"), c.log) << c.what;
    EXPECT_EQ(tree.Exists(Entry(c.from, "A.ZIP").substr(1)), !c.killed) << c.what;
    // The secrets are spelled in upper case, and the reply is turned to upper case before the
    // search, so a password would be found in it however it was written.
    for (const char* secret : {"SECRET", "POINTPW"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << c.what;
      EXPECT_EQ(ToUpper(reply).find(secret), std::string::npos) << c.what;
    }
  }
  EXPECT_EQ(tree.host.console.find("SECRET"), std::string::npos);
}

// The 25 commands each name another file, because equal lines would run once and never reach the
// limit. The masks have no wildcards, so F1.ZIP doesn't free F10.ZIP too. F1 to F20 go, F21 to F25
// stay, and the notice comes after the last block.
TEST_F(RobotScenarioTest, AtMostTwentyCommandsRun) {
  std::vector<std::pair<std::string, size_t>> files;
  std::string text;
  std::string body;
  for (int i = 1; i <= 25; ++i) {
    const std::string name = StringPrintf("F%d.ZIP", i);
    files.push_back({name, 5});
    text += "%KILL " + name + "\r";
    if (i <= 20) body += KillBlock(name, Entry(kRequester, name) + "\r");
  }
  Attach(kRequester, files);
  const std::string reply = RunWith(text);
  EXPECT_EQ(ReplyBody(reply), body + ">ZELT: only the first 20 commands were carried out.\r");
  for (int i = 1; i <= 25; ++i) {
    EXPECT_EQ(tree.Exists(Entry(kRequester, StringPrintf("F%d.ZIP", i)).substr(1)), i > 20) << i;
  }
  EXPECT_EQ(LinesWith(tree.LogText(), "Robot request"),
            "# ##:##:##  Robot request from 2:5020/1 had more than 20 commands, only the first 20 "
            "carried out\r\n");
}

// Here the letter is written and read by crashmail instead of this file's own helpers, so a
// mistake shared by the helpers and the robot can't hide. Without the program on the machine the
// test is skipped.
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
  // The reply is packed by the same code that fills outbound packets, so the check covers the way
  // from the *.msg to the packet as well.
  ASSERT_EQ(AppendMessageToPacket(*ctx, kReply, packet, 0), 0);
  // This peer has the point's address. Exactly one tossed letter means that the address lines of
  // the reply led it there.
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

// The attaches are set out once, so the wrong password has to come first: A.ZIP must live through
// it for the second try to kill it. "Secret" matches the config's SECRET in spite of its case.
TEST_F(RobotScenarioTest, RealPeerSendsThePasswordAsTheSubject) {
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  tree.WriteConfig("NODE 2:5020/1 -PSECRET\r\n");
  Attach(kRequester, {{"A.ZIP", 5}, {"B.ARJ", 5}});
  crashmail::Peer uplink("2:5020/52");
  crashmail::Letter letter;
  letter.fromAddress = "2:5020/1";
  letter.toName = "ZELT";
  letter.text = "%kill *.zip\n";
  const struct {
    const char* subject;
    bool killed;
  } tries[] = {{"Secreet", false}, {"Secret", true}};
  for (const auto& t : tries) {
    letter.subject = t.subject;
    const auto stored = uplink.TossLetter(letter);
    ASSERT_EQ(stored.size(), 1u) << uplink.output;
    RunWithRequest(stored[0].bytes);
    EXPECT_EQ(tree.Exists(Entry(kRequester, "A.ZIP").substr(1)), !t.killed) << t.subject;
  }
  // RunWithRequest removed the first reply, so this one belongs to the second try. The log covers
  // both runs and holds one line, from the first.
  EXPECT_EQ(ReplyBody(tree.Read(kReply)), KillBlock("*.ZIP", Entry(kRequester, "A.ZIP") + "\r"));
  EXPECT_TRUE(tree.Exists(Entry(kRequester, "B.ARJ").substr(1)));
  EXPECT_EQ(LinesWith(tree.LogText(), "Robot request"),
            "# ##:##:##  Robot request from 2:5020/1 with a wrong password\r\n");
}

TEST_F(RobotScenarioTest, TheNodesTosserExportsTheReply) {
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  // The four cases cover a node and a point at either end, since each point adds an address line
  // of its own to the reply.
  struct Case {
    std::string main;
    std::string requester;
    FidoAddress mainAddress;
    FidoAddress requesterAddress;
  } cases[] = {
      {"2:5020/52", "2:5020/1", {2, 5020, 52, 0}, {2, 5020, 1, 0}},
      {"2:5020/52", "2:5020/1.3", {2, 5020, 52, 0}, {2, 5020, 1, 3}},
      {"2:5020/52.4", "2:5020/1", {2, 5020, 52, 4}, {2, 5020, 1, 0}},
      {"2:5020/52.4", "2:5020/1.3", {2, 5020, 52, 4}, {2, 5020, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main + " answers " + c.requester);
    // A new tree for each case, so that reply numbers and the tosser's 1.msg start afresh. The
    // fixture's own tree isn't used.
    NodeTree node;
    node.WriteConfig("ADDRESS " + c.main + "\r\n");
    crashmail::Peer mailbox(c.main);
    // Two peers share the main address: the mailbox turns letters into *.msg files apart from the
    // node, while the tosser works on the node's own NETMAIL.
    crashmail::Peer tosser(c.main, node.HostPath(kNetmail));
    crashmail::Peer downlink(c.requester);
    // First into a NETMAIL that holds nothing but the request (its reply numbered after it),
    // then beside the tosser's 1.msg, the first reply exported and deleted; the second
    // request has a DOS program's upper-case name.
    const std::pair<std::string, std::string> rounds[] = {{"3.msg", "4.msg"}, {"9.MSG", "10.msg"}};
    for (const auto& [requestName, replyName] : rounds) {
      const auto stored = mailbox.TossLetter(HelpRequest(c.requester, c.main));
      ASSERT_EQ(stored.size(), 1u) << mailbox.output;
      node.Write(kNetmail + requestName, stored[0].bytes);
      ASSERT_EQ(node.Run({"-SCAN"}), 0);
      EXPECT_FALSE(node.Exists(kNetmail + requestName));
      EXPECT_TRUE(node.Exists(kNetmail + replyName)) << replyName;

      const auto packets = tosser.Scan();
      ASSERT_EQ(packets.size(), 1u) << tosser.output;
      EXPECT_NE(tosser.output.find("1 message exported"), std::string::npos) << tosser.output;
      const auto tossed = downlink.TossPacket(packets[0].bytes);
      ASSERT_EQ(tossed.size(), 1u) << downlink.output;
      const MsgHeader h = HeaderOf(tossed[0].bytes);
      EXPECT_EQ(h.fromUserName, "Zelt");
      EXPECT_EQ(h.toUserName, "Ivan Petrov");
      EXPECT_EQ(h.subject, "ZELT REPORTED");
      EXPECT_EQ(h.Orig(), c.mainAddress);
      EXPECT_EQ(h.Dest(), c.requesterAddress);
      const std::string text = tossed[0].bytes.substr(kMsgHeaderSize);
      EXPECT_NE(text.find(kMark + "MSGID: " + c.main + " "), std::string::npos) << text;
      // Compares two yes-or-no values: the line must be there when that end is a point and must be
      // missing when it isn't. 4 and 3 are the point numbers used in the cases.
      EXPECT_EQ(text.find(kMark + "FMPT 4\r") != std::string::npos, c.mainAddress.point != 0);
      EXPECT_EQ(text.find(kMark + "TOPT 3\r") != std::string::npos, c.requesterAddress.point != 0);
      EXPECT_NE(text.find(kHelpBlock), std::string::npos) << text;
    }
  }
}

// ADDRESS 2:5030/777 with an AKA in fsxNet and a point AKA; crashmail exports NETMAIL with its
// high-water mark, and each downlink's own crashmail, knowing only its own address, tosses.
TEST_F(RobotScenarioTest, ANodeInTwoNetworksAnswersFromTheAddressWrittenTo) {
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  // The main address first, then the AKAs, in the same order as in the config, so that crashmail
  // and the node agree on who they are.
  const std::string ours = "2:5030/777 21:4/177 2:5020/1234.77";
  tree.WriteConfig("ADDRESS 2:5030/777\r\nAKA 21:4/177 2:5020/1234.77\r\n");
  crashmail::Peer mailbox(ours);
  crashmail::Peer tosser(ours, tree.HostPath(kNetmail));

  // A letter of the operator's goes out first: crashmail marks 9 in 1.msg and deletes it, being
  // Kill/Sent, so 3 will be the highest number left under a mark of 9.
  tree.Write(kNetmail + std::string("9.msg"),
             MessageBytes(NetmailHeader("Sysop", "Friend", "Hi", {2, 5030, 777, 0}, {2, 5030, 1, 0},
                                        kAttrPrivate | kAttrKillSent | kAttrLocal),
                          kMark + "INTL 2:5030/1 2:5030/777\rHello\r" + std::string(1, '\0')));
  ASSERT_EQ(tosser.Scan().size(), 1u) << tosser.output;
  const std::string mark = tree.Read(kNetmail + std::string("1.msg"));
  // Has to stop the test when it fails, since the substr below would throw on a file that is too
  // short.
  ASSERT_GE(mark.size(), kMsgHeaderSize) << tosser.output;
  // The mark as crashmail writes it: the reply-to field, low byte first.
  EXPECT_EQ(mark.substr(184, 2), std::string("\x09\x00", 2));
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"1.msg"});

  // A reply has to be numbered above the mark, or the tosser would pass it over. With 3.msg as the
  // request and a mark of 9 the reply is 10.msg, not 4.msg. In the second case the request is
  // 4.msg, the mark 10 and the reply 11.msg. The cases build on each other and can't be reordered.
  struct Case {
    std::string requester, writtenTo, request, reply;
    FidoAddress origin, dest;
    std::string kludges;  // how the reply names both ends
    std::string msgid;
  } cases[] = {
      {"21:4/200",
       "21:4/177",
       "3.msg",
       "10.msg",
       {21, 4, 177, 0},
       {21, 4, 200, 0},
       kMark + "INTL 21:4/200 21:4/177\r",
       "21:4/177"},
      // The mark is now the first reply's 10, and that reply is gone.
      {"2:5020/1",
       "2:5020/1234.77",
       "4.msg",
       "11.msg",
       {2, 5020, 1234, 77},
       {2, 5020, 1, 0},
       kMark + "INTL 2:5020/1 2:5020/1234\r" + kMark + "FMPT 77\r",
       "2:5020/1234.77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requester + " writes to " + c.writtenTo);
    const auto stored = mailbox.TossLetter(HelpRequest(c.requester, c.writtenTo));
    ASSERT_EQ(stored.size(), 1u) << mailbox.output;
    tree.Write(kNetmail + c.request, stored[0].bytes);
    ASSERT_EQ(tree.Run({"-SCAN"}), 0);
    EXPECT_FALSE(tree.Exists(kNetmail + c.request));
    ASSERT_TRUE(tree.Exists(kNetmail + c.reply)) << tree.host.console;

    const auto packets = tosser.Scan();
    ASSERT_EQ(packets.size(), 1u) << tosser.output;
    EXPECT_NE(tosser.output.find("1 message exported"), std::string::npos) << tosser.output;
    // The packet leaves through the network of the reply's origin.
    EXPECT_EQ(ParsePacket(packets[0].bytes).header.origZone, c.origin.zone);
    // The exported reply must be gone, because the next case counts on the mark alone to hold its
    // number.
    EXPECT_FALSE(tree.Exists(kNetmail + c.reply));

    crashmail::Peer downlink(c.requester);
    const auto tossed = downlink.TossPacket(packets[0].bytes);
    ASSERT_EQ(tossed.size(), 1u) << downlink.output;
    // The downlink knows just its own address, so a reply sent from or to the wrong one of our
    // networks could end up among its bad letters.
    EXPECT_TRUE(downlink.Bad().empty()) << downlink.output;
    const MsgHeader h = HeaderOf(tossed[0].bytes);
    EXPECT_EQ(h.fromUserName, "Zelt");
    EXPECT_EQ(h.Orig(), c.origin);
    EXPECT_EQ(h.Dest(), c.dest);
    const std::string text = tossed[0].bytes.substr(kMsgHeaderSize);
    EXPECT_NE(text.find(c.kludges), std::string::npos) << text;
    EXPECT_NE(text.find(kMark + "MSGID: " + c.msgid + " "), std::string::npos) << text;
    EXPECT_NE(text.find(kHelpBlock), std::string::npos) << text;
  }
}

// A -SCAN killed, or cut off by a power cut that undoes each rename not flushed on both
// sides, at each of its steps in turn, and then run again: the node's tosser finds exactly
// one reply to export, and the downlink gets it whole.
TEST_F(RobotScenarioTest, AStoppedScanLeavesTheTosserExactlyOneReply) {
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  crashmail::Peer mailbox("2:5020/52");
  const auto stored = mailbox.TossLetter(HelpRequest("2:5020/1", "2:5020/52"));
  ASSERT_EQ(stored.size(), 1u) << mailbox.output;
  crashmail::Peer downlink("2:5020/1");
  const HostFault kinds[] = {
      {HostFault::kStop},
      {HostFault::kPowerCut, 1, dos_error::kGeneralFailure, false, false, true},
  };
  for (HostFault fault : kinds) {
    // Counts up one step at a time without knowing how many there are. The loop ends after the
    // first run that finishes before its fault is reached.
    for (fault.at = 1;; ++fault.at) {
      SCOPED_TRACE((fault.kind == HostFault::kStop ? "stop at " : "power cut at ") +
                   std::to_string(fault.at));
      NodeTree node;
      node.WriteConfig();
      node.Write(kNetmail + std::string("3.msg"), stored[0].bytes);
      node.host.Arm(fault);
      // The result isn't checked, as a run that is cut off may end with any code.
      node.Run({"-SCAN"});
      const bool reached = node.host.FaultFired();
      // The stopped run may have left files open. They are closed here, as they would be when a
      // process ends, before the second run starts on the same tree.
      node.host.CloseLeftHandles();
      node.host.CutPower();
      // A new host over the same directories plays the next start of the program: it has the same
      // environment but no fault armed, and knows nothing but what the first run left on disk.
      TestHost again(node.root + "/c");
      again.env = node.host.env;
      ASSERT_EQ(RunZelt(again, Flavour::kDos, {again.programPath, "-SCAN"}), 0) << again.console;

      crashmail::Peer tosser("2:5020/52", node.HostPath(kNetmail));
      const auto packets = tosser.Scan();
      // One packet with one message: none would mean the request was lost, and two exported
      // messages would mean it was answered twice.
      ASSERT_EQ(packets.size(), 1u) << tosser.output;
      EXPECT_NE(tosser.output.find("1 message exported"), std::string::npos) << tosser.output;
      const auto tossed = downlink.TossPacket(packets[0].bytes);
      ASSERT_EQ(tossed.size(), 1u) << downlink.output;
      EXPECT_NE(tossed[0].bytes.find(kHelpBlock), std::string::npos);
      // Stands after the checks, so the run in which nothing was cut off is checked like the
      // others.
      if (!reached) break;
    }
  }
}

}  // namespace
}  // namespace zelt
