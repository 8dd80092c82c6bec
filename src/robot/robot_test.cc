/*
 * Runs the robot against request files in a scratch directory tree and judges it by what is left
 * behind: the names in NETMAIL, the bytes of the reply, the log and the seconds waited. A test
 * writes a request through the tree, calls RunRobot on a context over the same directories, and
 * where a run was broken off lets FinishAnsweredRequest or a second RunRobot play the next scan.
 * Faults come in two ways: single host calls made to fail on the tree's own host, or a separate
 * host that meets its fault at a given step. The fault loops move that step on by one until a run
 * ends before reaching it.
 */
#include "robot/robot.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fido/message.h"
#include "node_tree.h"
#include "store/message_file.h"

namespace zelt {
namespace {

// SendReply reads the 5 out of this name and hands it to PublishNetmail, so with nothing else in
// NETMAIL the reply becomes 6. The upper case extension tells a request from a reply in the
// listings.
const std::string kRequest = std::string(kNetmail) + "5.MSG";
// The reply takes the number after the request, which stands until the reply does.
const std::string kReply = std::string(kNetmail) + "6.msg";
const std::string kAnswer = std::string(kTmp) + "answer.zlt";
// Written once for each %HELP carried out and absent from the help text itself, so counting it
// counts the commands run.
const std::string kHelpFound = ">ZELT found command %HELP.\r";
const std::string kNoCommand = ">ZELT found no command.\r";

// A whole message file: the encoded header and then the text exactly as given. No NUL is added, so
// a case decides for itself whether its text ends at a NUL or at the end of the file.
std::string Request(const std::string& text, const std::string& from = "Ivan Petrov",
                    const FidoAddress& orig = {2, 5020, 1, 0}) {
  MsgHeader h;
  h.fromUserName = from;
  h.toUserName = "ZELT";
  // The robot compares the subject with a password only when the node has one, and takes commands
  // from the text alone, so these words start nothing.
  h.subject = "help me";
  h.dateTime = "21 Dec 26  10:00:00";
  h.origZone = orig.zone;
  h.origNet = orig.net;
  h.origNode = orig.node;
  h.origPoint = orig.point;
  h.destZone = 2;
  h.destNet = 5020;
  h.destNode = 52;
  const auto raw = EncodeMsgHeader(h);
  return std::string(raw.begin(), raw.end()) + text;
}

class RobotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SHARE is the wait in seconds before a refused step is tried again, hence the 4 that tests
    // expect in waitedSeconds.
    tree.WriteConfig("SHARE 4\r\n");
    ctx = tree.Context();
  }
  std::string ReplyText() const {
    const std::string bytes = tree.Read(kReply);
    // Without this test substr would throw for a file shorter than a header. The placeholder holds
    // none of the robot's lines, so counts in it come out as 0.
    return bytes.size() < kMsgHeaderSize ? "<no reply>" : bytes.substr(kMsgHeaderSize);
  }

  // NETMAIL holding only the request with this text.
  void FreshRequest(const std::string& text) {
    // Replies and files set aside by an earlier round go too. Any message left here could move the
    // next reply away from number 6.
    for (const std::string& name : tree.List(kNetmail)) {
      std::remove(tree.HostPath(kNetmail + name).c_str());
    }
    tree.Write(kRequest, Request(text));
  }

  struct FaultyRun {
    int16_t status;
    bool reached;  // the run came as far as the fault's step
  };
  // A fresh request answered by a host that meets the fault.
  FaultyRun RunFaulty(const std::string& text, const HostFault& fault) {
    FreshRequest(text);
    // A second host over the same directory: the fault strikes only this run, while the tree's
    // host stays usable for the scan that follows.
    TestHost faulty(tree.root + "/c");
    auto faultyCtx = tree.ContextOn(faulty, *ctx);
    faulty.Arm(fault);
    // The values in braces are evaluated from left to right, so the run is over before its steps
    // are counted.
    FaultyRun run{RunRobot(*faultyCtx, kRequest), faulty.Steps() >= fault.at};
    faulty.CloseLeftHandles();
    return run;
  }

  NodeTree tree;
  // Declared after the tree and so destroyed before it, since the context works on the tree's
  // host.
  std::unique_ptr<RunContext> ctx;
};

TEST_F(RobotTest, FindsCommandsAtTheStartOfLines) {
  struct Case {
    const char* what;
    std::string text;
    // Number of %HELP blocks expected in the reply; 0 also means that the answer for a request
    // without a command is expected.
    size_t helps;
  } cases[] = {
      {"no NUL", "%HELP", 1},
      {"lower case", std::string("%help\r\0", 7), 1},
      {"anything may follow", "%HELPME please\r", 1},
      {"leading blank", " %HELP\r", 0},
      {"in a kludge", "\x01%HELP\r", 0},
      {"after kludges and empty lines",
       "\x01MSGID: 2:5020/1 1\r\x01PID: X\r\rHello\r\r\r%HELP\rBye\r", 1},
      {"line feed after a return", "Hi\r\n%HELP\r", 1},
      {"a second line feed starts the line", "Hi\r\n\n%HELP\r", 0},
      {"a lone line feed ends no line", "Hi\n%HELP\r", 0},
      {"text ends at its NUL", std::string("%HELP\r\0%HELP\r", 13), 1},
      {"a repeated line runs once", "%HELP\r%HELP\r", 1},
      {"a differing line runs again", "%HELP\r%HELP ME\r", 2},
      {"after a line of 5000 bytes", std::string(5000, 'x') + "\r%HELP\r", 1},
      {"inside a line of 5000 bytes", std::string(3000, 'x') + "%HELP" + std::string(2000, 'x'), 0},
      {"return and line feed split by the read block", std::string(2047, 'x') + "\r\n%HELP", 1},
      {"no text", "", 0},
  };
  // The long lines check that the part beyond the kept length is dropped without losing the next
  // line. In the split case 2047 letters and the return make 2048 bytes, so the memory of that
  // return must carry over into the next block for the line feed to be skipped.
  for (const Case& c : cases) {
    tree.Write(kRequest, Request(c.text));
    EXPECT_EQ(RunRobot(*ctx, kRequest), 0) << c.what;
    EXPECT_FALSE(tree.Exists(kRequest)) << c.what;
    EXPECT_FALSE(tree.Exists(kAnswer)) << c.what;
    // A request without a command is answered with what the robot understands.
    EXPECT_EQ(Occurrences(ReplyText(), kHelpFound), c.helps) << c.what;
    EXPECT_EQ(Occurrences(ReplyText(), kNoCommand), c.helps == 0 ? 1u : 0u) << c.what;
    // The next case looks for its reply under the same number, which is free again only when this
    // one is gone.
    std::remove(tree.HostPath(kReply).c_str());
  }
}

TEST_F(RobotTest, RepliesToTheRequesterFromTheMainAddress) {
  const std::string longName(36, 'N');  // fills its field, no NUL
  // The literal is broken before FMPT because F is a hexadecimal digit and would otherwise be read
  // as part of the \x01 escape. The header says node 1, but these lines say node 7, point 3, and
  // the reply must follow them.
  tree.Write(kRequest, Request("\x01INTL 2:5020/52 2:5020/7\r\x01"
                               "FMPT 3\r%HELP\r",
                               longName, {2, 5020, 1, 0}));
  ASSERT_EQ(RunRobot(*ctx, kRequest), 0);
  const std::string bytes = tree.Read(kReply);
  // The decoder gets a bare pointer and no length, so a short file has to stop the test here.
  ASSERT_GT(bytes.size(), kMsgHeaderSize);
  const MsgHeader h = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(h.fromUserName, "Zelt");
  EXPECT_EQ(h.toUserName, std::string(35, 'N'));
  // SendReply passes "Zelt reported"; the subject is stored in upper case while the sender's name
  // keeps its letters.
  EXPECT_EQ(h.subject, "ZELT REPORTED");
  EXPECT_EQ(h.Orig(), (FidoAddress{2, 5020, 52, 0}));
  EXPECT_EQ(h.Dest(), (FidoAddress{2, 5020, 7, 3}));
  EXPECT_EQ(h.attribute, 0x0181);
  EXPECT_TRUE(ReplyText().starts_with("\x01INTL 2:5020/7 2:5020/52\r\x01TOPT 3\r\x01MSGID: "));
}

// FTS-0009: the answer to a message with a MSGID names it, as it stands, in a REPLY line.
TEST_F(RobotTest, TheReplyNamesTheRequestsMsgid) {
  // Stands before the MSGID, so the robot has to find that line further down than the first.
  const std::string intl = "\x01INTL 2:5020/52 2:5020/1\r";
  struct Case {
    std::string kludges;
    std::string reply;  // the REPLY line the answer carries, empty for none
  } const cases[] = {
      {"\x01MSGID: 2:5020/1 1a2B3c4d\r", "\x01REPLY: 2:5020/1 1a2B3c4d\r"},
      {"\x01MSGID: 2:5020/1@fidonet 0000abcd\r\x01MSGID: 2:5020/1 2\r",
       "\x01REPLY: 2:5020/1@fidonet 0000abcd\r"},  // the first one
      {"\x01MSGID:   2:5020/1.3 99\r\n", "\x01REPLY: 2:5020/1.3 99\r"},
      {"\x01PID: X\r", ""},
      {"\x01MSGID:\r", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kludges);
    FreshRequest(intl + c.kludges + "%HELP\r");
    ASSERT_EQ(RunRobot(*ctx, kRequest), 0);
    const std::string text = ReplyText();
    // The reply's own MSGID carries the answering address, node 52, so this search cannot hit an
    // identifier of the request, which names node 1.
    const size_t msgid = text.find("\x01MSGID: 2:5020/52 ");
    ASSERT_NE(msgid, std::string::npos) << text;
    // First byte after the reply's MSGID line, where the REPLY line must follow at once.
    const size_t behind = text.find('\r', msgid) + 1;
    if (c.reply.empty()) {
      EXPECT_EQ(text.find("REPLY"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.substr(behind, c.reply.size()), c.reply) << text;
    }
  }
}

TEST_F(RobotTest, ZoneOfTheMainAddressUnderNozone) {
  tree.WriteConfig("NOZONE\r\n");
  // The context made in SetUp still has the old settings, so a new one is needed for NOZONE to
  // count.
  ctx = tree.Context();
  // Zone 7 would show up in the reply's destination if the zone in the header were believed.
  tree.Write(kRequest, Request("%HELP\r", "Ivan", {7, 5020, 1, 0}));
  ASSERT_EQ(RunRobot(*ctx, kRequest), 0);
  const std::string bytes = tree.Read(kReply);
  ASSERT_GT(bytes.size(), kMsgHeaderSize);
  EXPECT_EQ(DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data())).Dest(),
            (FidoAddress{2, 5020, 1, 0}));
}

TEST_F(RobotTest, RequestStaysWhenItCannotBeHandled) {
  struct Case {
    const char* what;
    std::string bytes;
    HostOp op;
    int error;
    std::string pathPart;
    // Matching calls let through before the failure. For 5.MSG a skip of 1 passes the open made by
    // ReadMessage and strikes the robot's reopening; with times at 2 its second try fails as well.
    int skip;
    int times;
    int16_t status;
    std::string log;
  } cases[] = {
      {"shorter than a header", "short", HostOp::kRead, 0, "-", 0, 0, kErrorShortMessage, ""},
      {"cannot be reopened", Request("%HELP\r"), HostOp::kOpen, 5, "5.MSG", 1, 2, 5,
       "# ##:##:##  ROBOT ERROR 5\r\n"},
      {"vanishes before the reopen", Request("%HELP\r"), HostOp::kOpen, 2, "5.MSG", 1, 1, 2, ""},
      {"answer file cannot be created", Request("%HELP\r"), HostOp::kOpen, 5, "answer.zlt", 0, 1,
       -1, "# ##:##:##  Can't create answer file! Code=5\r\n"},
      {"answer file fails at the second command", Request("%HELP\r%HELP 2\r"), HostOp::kOpen, 4,
       "answer.zlt", 1, 1, -1, "# ##:##:##  Can't create answer file! Code=4\r\n"},
      {"first answer line cannot be written", Request("%HELP\r"), HostOp::kWrite, 5, "answer.zlt",
       0, 1, -1, "# ##:##:##  Can't write answer file! Code=5\r\n"},
      {"a help line cannot be written", Request("%HELP\r"), HostOp::kWrite, 39, "answer.zlt", 3, 1,
       -1, "# ##:##:##  Can't write answer file! Code=39\r\n"},
      {"end of the answer cannot be found", Request("%HELP\r%HELP 2\r"), HostOp::kSeek, 5,
       "answer.zlt", 1, 1, -1, "# ##:##:##  Can't write answer file! Code=5\r\n"},
      {"answer cannot be closed", Request("%HELP\r"), HostOp::kClose, 5, "answer.zlt", 0, 1, -1,
       "# ##:##:##  Can't write answer file! Code=5\r\n"},
      {"answer cannot be read for the reply", Request("%HELP\r"), HostOp::kRead, 5, "answer.zlt", 0,
       1, -1, "# ##:##:##  Can't write the reply to C:\\FIDO\\NETMAIL\\5.MSG! Code=5\r\n"},
      {"blocks of a stopped request cannot be dropped", Request("%HELP\r"), HostOp::kDelete, 5,
       "answer.zlt", 0, 1, -1, "# ##:##:##  Can't create answer file! Code=5\r\n"},
  };
  for (const Case& c : cases) {
    const std::string logBefore = tree.LogText();
    // A failure that a case did not use up must not strike the next one.
    tree.host.ClearFailures();
    tree.host.waitedSeconds = 0;
    tree.Write(kRequest, c.bytes);
    if (c.times > 0) tree.host.Fail(c.op, c.error, c.pathPart, c.skip, c.times);
    EXPECT_EQ(RunRobot(*ctx, kRequest), c.status) << c.what;
    // The bytes are compared, not just the name, since the next run has to find the request
    // unchanged.
    EXPECT_EQ(tree.Read(kRequest), c.bytes) << c.what;
    EXPECT_FALSE(tree.Exists(kReply)) << c.what;
    EXPECT_EQ(tree.LogText().substr(logBefore.size()), c.log) << c.what;
  }
  // The count is cleared in each round, so this speaks for the last case: a refused delete of the
  // old answer file is not tried again after a wait.
  EXPECT_EQ(tree.host.waitedSeconds, 0);
}

TEST_F(RobotTest, RequestThatCannotBeReadToItsEndStays) {
  const std::string bytes = Request(std::string(3000, 'x') + "\r%HELP\r");
  tree.Write(kRequest, bytes);
  MsgHeader header;
  MsgFlags flags;
  // Counts the reads ReadMessage needs for this file, so that the failure below can be placed
  // after them without a fixed number. RunRobot begins with the same call.
  const int readsBefore = tree.host.Calls(HostOp::kRead);
  ASSERT_EQ(ReadMessage(*ctx, kRequest, header, flags, 0), 0);
  // The robot's own read of the text fails after its first block.
  const int headerReads = tree.host.Calls(HostOp::kRead) - readsBefore;
  tree.host.Fail(HostOp::kRead, 5, "5.MSG", headerReads + 1);
  EXPECT_EQ(RunRobot(*ctx, kRequest), 5);
  EXPECT_EQ(tree.Read(kRequest), bytes);
  EXPECT_FALSE(tree.Exists(kReply));
}

TEST_F(RobotTest, RefusedRequestIsTriedOnceMoreAfterShare) {
  tree.Write(kRequest, Request("%HELP\r"));
  // Lets the first open pass and refuses the second once; the try after the wait then succeeds,
  // which leaves one log line but a normal answer.
  tree.host.Fail(HostOp::kOpen, 5, "5.MSG", 1, 1);
  EXPECT_EQ(RunRobot(*ctx, kRequest), 0);
  EXPECT_EQ(tree.host.waitedSeconds, 4);
  EXPECT_EQ(tree.LogText(), "# ##:##:##  ROBOT ERROR 5\r\n");
  EXPECT_FALSE(tree.Exists(kRequest));
  EXPECT_EQ(Occurrences(ReplyText(), kHelpFound), 1u);
}

TEST_F(RobotTest, OnlineRequesterWaits) {
  tree.Write(kFlags + AddressHashName({2, 5020, 1, 0}) + ".BSY", "");
  tree.Write(kRequest, Request("%HELP\r"));
  // Waiting for an online requester also returns 0, so only the files show that nothing was done.
  EXPECT_EQ(RunRobot(*ctx, kRequest), 0);
  EXPECT_TRUE(tree.Exists(kRequest));
  EXPECT_FALSE(tree.Exists(kReply));
  EXPECT_FALSE(tree.Exists(kAnswer));
}

TEST_F(RobotTest, BlocksOfAnEarlierRequestAreNotSent) {
  // The first try writes one block and fails on the second command.
  tree.Write(kRequest, Request("%HELP\r%HELP 2\r"));
  tree.host.Fail(HostOp::kOpen, 5, "answer.zlt", 1);
  ASSERT_EQ(RunRobot(*ctx, kRequest), -1);
  // Without a block left behind, the rest of the test would prove nothing.
  ASSERT_TRUE(tree.Exists(kAnswer));

  // Someone else's request comes first in the next scan: it gets only its own answer.
  const std::string other = std::string(kNetmail) + "3.MSG";
  tree.Write(other, Request("Nothing to do\r", "Petr", {2, 5020, 2, 0}));
  // Request 5 still stands, so the reply to number 3 becomes 6.msg, and the later reply to request
  // 5 becomes 7.msg.
  EXPECT_EQ(RunRobot(*ctx, other), 0);
  EXPECT_EQ(Occurrences(ReplyText(), kNoCommand), 1u);
  EXPECT_EQ(Occurrences(ReplyText(), kHelpFound), 0u);
  EXPECT_EQ(RunRobot(*ctx, kRequest), 0);
  EXPECT_EQ(Occurrences(tree.Read(std::string(kNetmail) + "7.msg"), kHelpFound), 2u);
}

TEST_F(RobotTest, ARequestStaysUntilItsReplyStands) {
  tree.Write(kRequest, Request("%HELP\r"));
  // Refuses the step that gives the reply its number. The request is aside by then, so SendReply
  // has to rename it back and drop the unsent reply.
  tree.host.Fail(HostOp::kRenameNew, 5, "\\6.msg");
  EXPECT_EQ(RunRobot(*ctx, kRequest), -1);
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Can't write the reply to C:\\FIDO\\NETMAIL\\5.MSG! Code=5\r\n");
  EXPECT_FALSE(tree.Exists(kAnswer));
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"5.MSG"});

  // When it cannot go back either, it waits aside with its whole reply for the next scan.
  tree.host.Fail(HostOp::kRenameNew, 5, "\\6.msg");
  // The first rename that touches this name takes the request aside and must pass; the second is
  // the way back and fails.
  tree.host.Fail(HostOp::kRenameNew, 5, "zeltreq.tmp", 1);
  EXPECT_EQ(RunRobot(*ctx, kRequest), -1);
  EXPECT_EQ(tree.List(kNetmail), (std::vector<std::string>{"zeltreq.tmp", "zeltrply.tmp"}));
  // Another request meanwhile waits: its reply would take the first one's place.
  const std::string other = std::string(kNetmail) + "3.MSG";
  tree.Write(other, Request("%HELP\r", "Petr", {2, 5020, 2, 0}));
  // This has to fail while the reply is being prepared. A failure at the later rename aside would
  // delete the scratch file, which here holds the first request's reply.
  EXPECT_EQ(RunRobot(*ctx, other), -1);
  EXPECT_TRUE(tree.Exists(other));

  // Publishes without the old request number: 3.MSG is the highest message left, so the reply
  // becomes 4.msg and not 6.msg.
  ASSERT_TRUE(FinishAnsweredRequest(*ctx));
  EXPECT_EQ(tree.List(kNetmail), (std::vector<std::string>{"3.MSG", "4.msg"}));
  EXPECT_EQ(Occurrences(tree.Read(std::string(kNetmail) + "4.msg"), kHelpFound), 1u);
  // With neither file waiting, a second call succeeds and changes nothing.
  EXPECT_TRUE(FinishAnsweredRequest(*ctx));
  EXPECT_EQ(tree.List(kNetmail).size(), 2u);
}

// A stop, or a power cut however the file system keeps its names, at each step in turn; the
// next scan then finishes what was left and answers what still stands: every request gets
// exactly one reply, whole, and nothing of the robot's stays behind in NETMAIL.
TEST_F(RobotTest, EveryRequestIsAnsweredExactlyOnce) {
  FreshRequest("%HELP\r");
  ASSERT_EQ(RunRobot(*ctx, kRequest), 0);
  // The reply of an undisturbed run, against which each later one is compared byte for byte.
  const std::string whole = tree.Read(kReply);
  ASSERT_TRUE(whole.ends_with(">Done.\r\r\r" + std::string(1, '\0')));
  struct Kind {
    const char* what;
    HostFault fault;
  } kinds[] = {
      {"stop", {HostFault::kStop}},
      {"power cut", {HostFault::kPowerCut}},
      {"power cut, names by their flush",
       {HostFault::kPowerCut, 1, dos_error::kGeneralFailure, false, false}},
      {"power cut, renames whole",
       {HostFault::kPowerCut, 1, dos_error::kGeneralFailure, false, false, true}},
  };
  for (Kind& kind : kinds) {
    // Has no upper bound: the loop ends with the first run that finishes before its fault, when
    // all earlier steps have had their turn.
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::string(kind.what) + " at " + std::to_string(at));
      kind.fault.at = at;
      FreshRequest("%HELP\r");
      TestHost faulty(tree.root + "/c");
      auto faultyCtx = tree.ContextOn(faulty, *ctx);
      faulty.Arm(kind.fault);
      // The status is not looked at, because a run broken off may end with any; only what the next
      // scan makes of the files counts.
      RunRobot(*faultyCtx, kRequest);
      const bool reached = faulty.FaultFired();
      faulty.CloseLeftHandles();
      faulty.CutPower();

      // Comes before any request is handled, as in a scan: a reply still waiting holds the place
      // of the next one.
      EXPECT_TRUE(FinishAnsweredRequest(*ctx));
      // The request still stands when the break came before its rename aside took hold; it is then
      // answered from the start.
      if (tree.Exists(kRequest)) {
        EXPECT_EQ(RunRobot(*ctx, kRequest), 0);
      }
      std::vector<std::string> left = tree.List(kNetmail);
      ASSERT_EQ(left.size(), 1u) << left.front();
      // Only the ending is checked, since a reply published by FinishAnsweredRequest is numbered
      // without regard to the request's 5. Lower case shows that it is a reply and not the
      // request.
      EXPECT_TRUE(left.front().ends_with(".msg")) << left.front();
      EXPECT_EQ(tree.Read(kNetmail + left.front()), whole);
      if (!reached) break;
    }
  }
}

TEST_F(RobotTest, AnAnsweredRequestThatCannotBeTakenOutIsTriedOnceMore) {
  for (int refusals : {1, 2}) {
    SCOPED_TRACE(refusals);
    FreshRequest("%HELP\r");
    const std::string logBefore = tree.LogText();
    tree.host.waitedSeconds = 0;
    // Code 5 is worth a second try; a name already in the way would end the attempt without a
    // wait.
    tree.host.Fail(HostOp::kRenameNew, 5, "5.MSG", 0, refusals);
    EXPECT_EQ(RunRobot(*ctx, kRequest), refusals == 2 ? -1 : 0);
    // The same for one refusal and for two, because RetriedOnce waits once and then takes the
    // second result as final.
    EXPECT_EQ(tree.host.waitedSeconds, 4);
    // Refused twice, the request waits for the next scan and no reply goes out meanwhile.
    EXPECT_EQ(tree.Exists(kRequest), refusals == 2);
    EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{refusals == 2 ? "5.MSG" : "6.msg"});
    // A refusal made good by the second try leaves no trace in the log; only the final failure is
    // written.
    EXPECT_EQ(
        tree.LogText().substr(logBefore.size()),
        refusals == 2
            ? "# ##:##:##  Can't delete the answered request C:\\FIDO\\NETMAIL\\5.MSG! Code=5\r\n"
            : "");
  }
}

// A write into the answer file that goes only half way, at each step in turn: the request is
// answered whole, or stays with no reply and is answered whole by the next scan.
TEST_F(RobotTest, AHalfWrittenAnswerIsNotSent) {
  tree.Write(kRequest, Request("%HELP\r%VIEW\r"));
  ASSERT_EQ(RunRobot(*ctx, kRequest), 0);
  const std::string whole = tree.Read(kReply);
  for (int step = 1;; ++step) {
    SCOPED_TRACE("short write at " + std::to_string(step));
    const FaultyRun run = RunFaulty("%HELP\r%VIEW\r", {HostFault::kShortWrite, step});
    // A run that reports success has to have sent the whole reply; one that reports failure must
    // have left the request alone in NETMAIL.
    if (run.status != 0) {
      EXPECT_TRUE(tree.Exists(kRequest));
      EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"5.MSG"});
      // Blocks of the failed run may still lie in TMP, which FreshRequest does not empty. RunRobot
      // deletes them before it writes its own, or the comparison below would fail.
      EXPECT_EQ(RunRobot(*ctx, kRequest), 0);
    }
    EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"6.msg"});
    EXPECT_EQ(tree.Read(kReply), whole);
    // Tested after the checks, so the final run without a fault is compared as well.
    if (!run.reached) break;
  }
}

}  // namespace
}  // namespace zelt
