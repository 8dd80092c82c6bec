/*
 * Runs the netmail writer on a directory tree that NodeTree builds and compares the files it
 * leaves, byte for byte where it matters. A test puts a body file at kBody, calls WriteNetmail
 * directly or through the fixture's Write, then reads the netmail directory back. Two kinds of
 * planted trouble drive the error paths: host calls that fail with a given DOS error, and a second
 * host that stops at a chosen step. The body must be stored before a message is written; it stays
 * in place afterwards, so one body can serve several messages.
 */
#include "robot/netmail_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fido/message.h"
#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

const std::string kBody = std::string(kTmp) + "answer.zlt";
// Bit by bit, apart from the table the program uses.
uint32_t BitwiseCrc(const std::string& bytes) {
  // CRC-32 with the reflected polynomial, low bit first, starting from all ones.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
  }
  // Returned without the usual final inversion, because the serial number in the MSGID line is
  // compared with this value as it stands.
  return crc;
}

class NetmailWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    ctx = tree.Context();
  }
  // Addresses are zone, net, node, point. The error number is dropped, so a test that calls this
  // judges by the files in the directory.
  void Write(const std::string& to = "Sysop", const FidoAddress& orig = {2, 5020, 52, 0},
             const FidoAddress& dest = {2, 5020, 1, 0}) {
    WriteNetmail(*ctx, "Zelt", to, "Zelt reported", orig, dest, kNetmail, kBody);
  }
  // Lists whatever is in the directory, not just *.msg, so a scratch file left behind shows up
  // too. The comparisons below expect byte order, in which 32767.MSG comes before 4.msg.
  std::vector<std::string> Messages() const { return tree.List(kNetmail); }
  // The number of the message a write into directory made: its name beside the ones before.
  int NumberWritten(const std::string& directory) {
    tree.Write(kBody, "Body\r");
    const std::vector<std::string> before = Messages();
    EXPECT_EQ(WriteNetmail(*ctx, "Zelt", "Sysop", "Zelt reported", {2, 5020, 52, 0},
                           {2, 5020, 1, 0}, directory, kBody),
              0);
    // The listing is of kNetmail whatever spelling of it was passed in, so directory must name
    // that same place.
    for (const std::string& name : Messages()) {
      if (std::find(before.begin(), before.end(), name) == before.end()) {
        // atoi stops at the dot: 18.msg gives 18.
        return std::atoi(name.c_str());
      }
    }
    // The writer gives no message the number 0, so a write that left no new name fails the
    // caller's comparison.
    return 0;
  }

  // Declared before ctx and therefore destroyed after it: the context is made from the tree and
  // refers to a host.
  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(NetmailWriterTest, NextNumberFollowsTheHighestNumber) {
  // With 1, 2, 4 and 32767 in use the highest number is already the limit, so the search restarts
  // at 2, finds it taken and gives 3. Names that read as 0 or less neither raise the highest
  // number nor count as taken.
  struct Case {
    std::vector<std::string> files;
    int16_t next;
  } cases[] = {
      // 1 is the tossers' high-water mark: never taken, not even in an empty directory.
      {{}, 2},
      {{"1.MSG"}, 2},
      {{"1.msg", "2.msg", "17.MSG"}, 18},
      {{"ABC.MSG"}, 2},
      {{"ABC.MSG", "5.MSG", "5.BAK", "99.PKT"}, 6},
      {{"-7.MSG", "0.MSG"}, 2},
      // 32767 + 1 would be -32768: the lowest free number is taken instead.
      {{"32767.MSG"}, 2},
      {{"1.MSG", "32767.MSG"}, 2},
      {{"1.MSG", "2.MSG", "4.MSG", "32767.MSG"}, 3},
      // 40000 reads as a negative 16-bit number and does not count.
      {{"3.MSG", "40000.MSG"}, 4},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(tree.HostPath(kNetmail));
    tree.MakeDir(kNetmail);
    // One byte is too short for a header, so a 1.msg made here carries no high-water mark.
    for (const std::string& name : c.files) tree.Write(kNetmail + name, "x");
    std::string names;
    for (const std::string& name : c.files) names += name + " ";
    EXPECT_EQ(NumberWritten(kNetmail), c.next) << names;
    // The message just written goes away again, so that the second spelling of the directory
    // starts from the same files and must reach the same number.
    std::filesystem::remove(tree.HostPath(kNetmail + std::to_string(c.next) + ".msg"));
    EXPECT_EQ(NumberWritten("C:\\FIDO\\NETMAIL"), c.next) << "no backslash: " << names;
  }
}

// crashmail's 1.msg under MSG_HIGHWATER: a 190-byte header and a NUL, the number of the last
// exported message in the two bytes at 184, low byte first.
std::string HighWaterFile(uint8_t low, uint8_t high, size_t size = 191) {
  std::string bytes(size, '\0');
  // A size of 189 still gets its mark bytes but lacks a whole header, so that case shows that the
  // length decides and not the bytes.
  if (size > 185) {
    bytes[184] = static_cast<char>(low);
    bytes[185] = static_cast<char>(high);
  }
  return bytes;
}

TEST_F(NetmailWriterTest, NextNumberIsAboveTheTossersHighWaterMark) {
  // Low byte first, 0xe8 0x03 is 1000, so the next number is 1001. 0x40 0x9c is 40000, which is
  // held to 32767 and so sends the search back to 2.
  struct Case {
    const char* what;
    std::string mark;  // the bytes of 1.msg
    std::vector<std::string> files;
    int16_t next;
  } cases[] = {
      {"mark 1000 above the messages", HighWaterFile(0xe8, 0x03), {"2.msg", "5.MSG"}, 1001},
      {"messages above mark 20", HighWaterFile(20, 0), {"3.msg", "30.msg"}, 31},
      {"mark 0", HighWaterFile(0, 0), {}, 2},
      {"a 1.msg too short for a header", HighWaterFile(0xe8, 0x03, 189), {"5.msg"}, 6},
      // No number above it fits in 16 bits: the lowest free one, as with 32767.MSG.
      {"mark 32767", HighWaterFile(0xff, 0x7f), {"2.msg"}, 3},
      {"mark 40000", HighWaterFile(0x40, 0x9c), {}, 2},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(tree.HostPath(kNetmail));
    tree.MakeDir(kNetmail);
    tree.Write(kNetmail + std::string("1.msg"), c.mark);
    for (const std::string& name : c.files) tree.Write(kNetmail + name, "x");
    EXPECT_EQ(NumberWritten(kNetmail), c.next) << c.what;
  }

  // A mark that cannot be read gives no number: one at or below it would never be exported.
  std::filesystem::remove_all(tree.HostPath(kNetmail));
  tree.MakeDir(kNetmail);
  tree.Write(kNetmail + std::string("1.msg"), HighWaterFile(20, 0));
  tree.Write(kBody, "Body\r");
  // The two ways the mark can be unreadable: 1.msg is there but does not open, or it opens and the
  // read fails. Access denied is not taken for a missing file.
  for (const HostOp op : {HostOp::kOpen, HostOp::kRead}) {
    tree.host.ClearFailures();
    tree.host.Fail(op, dos_error::kAccessDenied, "\\1.msg");
    EXPECT_EQ(WriteNetmail(*ctx, "Zelt", "Sysop", "Zelt reported", {2, 5020, 52, 0},
                           {2, 5020, 1, 0}, kNetmail, kBody),
              dos_error::kAccessDenied);
    // The message was already prepared when the mark failed, so this also shows that its scratch
    // file was deleted.
    EXPECT_EQ(Messages(), std::vector<std::string>{"1.msg"});
    EXPECT_EQ(tree.Read(kBody), "Body\r");
  }
  tree.host.ClearFailures();
  // With the failures gone the same 1.msg yields its mark of 20, hence 21.
  Write();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"1.msg", "21.msg"}));
}

TEST_F(NetmailWriterTest, WritesHeaderKludgesAndBody) {
  tree.host.date = {5, 3, 1996, 2};
  tree.host.time = {7, 8, 9, 0};
  tree.Write(kNetmail + std::string("17.MSG"), "old");
  tree.Write(kBody, "First line\rSecond\r");
  Write("Vasya Pupkin", {2, 50, 100, 0}, {2, 60, 7, 4});

  const std::string bytes = tree.Read(kNetmail + std::string("18.msg"));
  ASSERT_GT(bytes.size(), kMsgHeaderSize);
  const std::string raw = bytes.substr(0, kMsgHeaderSize);
  const MsgHeader h = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(raw.data()));
  EXPECT_EQ(h.fromUserName, "Zelt");
  EXPECT_EQ(h.toUserName, "Vasya Pupkin");
  EXPECT_EQ(h.subject, "ZELT REPORTED");
  // The length is given because the text is 19 characters and its closing NUL has to be compared
  // too.
  EXPECT_EQ(raw.substr(144, 20), std::string("05 Mar 96  07:08:09\0", 20));
  EXPECT_EQ(h.Orig(), (FidoAddress{2, 50, 100, 0}));
  EXPECT_EQ(h.Dest(), (FidoAddress{2, 60, 7, 4}));
  // Private 0x0001, kill after sending 0x0080 and local 0x0100.
  EXPECT_EQ(h.attribute, 0x0181);
  EXPECT_EQ(h.timesRead + h.cost + h.replyTo + h.nextReply, 0);
  // Every byte past a text is 0.
  EXPECT_EQ(raw.substr(4, 32), std::string(32, '\0'));
  // The subject field starts at 72 and is 72 bytes long; its text fills 13 of them.
  EXPECT_EQ(raw.substr(72 + 13, 72 - 13), std::string(72 - 13, '\0'));

  const std::string text = bytes.substr(kMsgHeaderSize);
  // INTL names the destination before the origin and has no room for points, so point 4 travels in
  // TOPT. The origin's point is 0 and gets no FMPT line.
  EXPECT_EQ(text,
            "\x01INTL 2:60/7 2:50/100\r"
            "\x01TOPT 4\r"
            "\x01MSGID: 2:50/100 " +
                StringPrintf("%x", BitwiseCrc(raw)) +
                "\r"
                "\x01PID: ZELT 2.00b for DOS\r"
                "First line\rSecond\r" +
                std::string(1, '\0'));
  EXPECT_EQ(tree.Read(kNetmail + std::string("17.MSG")), "old");
  EXPECT_TRUE(tree.Exists(kBody));
}

TEST_F(NetmailWriterTest, PointsAndPlatformInKludges) {
  tree.Write(kBody, "");
  WriteNetmail(*ctx, "Zelt", "Sysop", "s", {2, 5020, 52, 3}, {1, 2, 3, 0}, kNetmail, kBody);
  const std::string text = tree.Read(kNetmail + std::string("2.msg")).substr(kMsgHeaderSize);
  // Spelled out character by character, since "\x01FMPT" in a literal would begin with the single
  // byte 0x1F.
  const std::vector<char> head = {0x01, 'I', 'N', 'T', 'L', ' ',  '1',  ':', '2', '/',  '3',  ' ',
                                  '2',  ':', '5', '0', '2', '0',  '/',  '5', '2', '\r', 0x01, 'F',
                                  'M',  'P', 'T', ' ', '3', '\r', 0x01, 'M', 'S', 'G',  'I',  'D'};
  EXPECT_TRUE(text.starts_with(std::string(head.begin(), head.end()) + ": 2:5020/52.3 ")) << text;
  EXPECT_EQ(text.find("TOPT"), std::string::npos);
  // An empty body ends the text right after the PID line.
  EXPECT_TRUE(text.ends_with("\r" + kMark + "PID: ZELT 2.00b for DOS\r" + std::string(1, '\0')));

  auto os2 = tree.Context(Flavour::kOs2);
  // 2.msg from the first write is still there, so this one becomes 3.msg.
  WriteNetmail(*os2, "Zelt", "Sysop", "s", {2, 5020, 52, 0}, {1, 2, 3, 0}, kNetmail, kBody);
  EXPECT_NE(tree.Read(kNetmail + std::string("3.msg")).find(kMark + "PID: ZELT 2.00b for OS/2\r"),
            std::string::npos);
}

TEST_F(NetmailWriterTest, SerialNumberHasNoLeadingZeros) {
  // This header's serial number is 0x00f92830.
  tree.Write(kBody, "");
  // The name is picked for the serial number it yields. The CRC covers the whole header, so a
  // change to the default addresses, the subject or the test host's clock calls for another name.
  Write("Sysop 196");
  const std::string text = tree.Read(kNetmail + std::string("2.msg")).substr(kMsgHeaderSize);
  EXPECT_NE(text.find(kMark + "MSGID: 2:5020/52 f92830\r"), std::string::npos) << text;
}

TEST_F(NetmailWriterTest, LongTextsAreCutToTheirFields) {
  tree.Write(kBody, "");
  const std::string longName(50, 'n');
  WriteNetmail(*ctx, longName, longName, std::string(100, 's'), {2, 5020, 52, 0}, {2, 5020, 1, 0},
               kNetmail, kBody);
  const std::string raw = tree.Read(kNetmail + std::string("2.msg")).substr(0, kMsgHeaderSize);
  // 35 characters and a NUL fill the 36-byte field exactly.
  EXPECT_EQ(raw.substr(0, 36), std::string(35, 'n') + '\0');
  EXPECT_EQ(raw.substr(36, 36), std::string(35, 'n') + '\0');
  EXPECT_EQ(raw.substr(72, 72), std::string(71, 'S') + '\0');
  // The date starts right behind the subject field, so a subject cut too late would spoil it.
  EXPECT_EQ(raw.substr(144, 19), "22 Dec 26  12:00:00");
}

TEST_F(NetmailWriterTest, NeverOverwritesAMessage) {
  tree.Write(kBody, "Body\r");
  // A number that the walk cannot see is taken all the same: a directory of that name.
  // A DOS program's upper-case 3.MSG is the same number as 3.msg.
  tree.MakeDir(kNetmail + std::string("2.MSG"));
  tree.Write(kNetmail + std::string("3.MSG"), "three");
  // The walk skips the directory 2.MSG and finds 3 as the highest, so 4 is tried first, refused
  // once, and 5 follows.
  tree.host.Fail(HostOp::kRenameNew, dos_error::kFileExists, "4.msg");
  Write();
  EXPECT_TRUE(std::filesystem::is_directory(tree.HostPath(kNetmail + std::string("2.MSG"))));
  EXPECT_EQ(tree.Read(kNetmail + std::string("3.MSG")), "three");
  // Another program took 4 between the walk and the move.
  EXPECT_FALSE(tree.Exists(kNetmail + std::string("4.msg")));
  EXPECT_NE(tree.Read(kNetmail + std::string("5.msg")).find("Body\r"), std::string::npos);

  // With 32767 in use the lowest free number from 2 up is taken, never 1 or 32767.
  tree.Write(kNetmail + std::string("32767.MSG"), "last");
  // The search restarts at 2, which looks free until the move onto the directory 2.MSG is refused;
  // 3 is taken, and 4 now succeeds because its planted failure is used up.
  Write();
  EXPECT_EQ(tree.Read(kNetmail + std::string("32767.MSG")), "last");
  EXPECT_TRUE(tree.Exists(kNetmail + std::string("4.msg")));
  // This time 2 is refused again, 3 to 5 are in use, 6 is refused by the planted failure and 7 is
  // given.
  tree.host.Fail(HostOp::kRenameNew, dos_error::kFileExists, "\\6.msg");
  Write();
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"2.MSG", "3.MSG", "32767.MSG", "4.msg", "5.msg", "7.msg"}));
}

TEST_F(NetmailWriterTest, FailuresLeaveNoMessage) {
  // skip lets that many matching calls through first. The header and the kludge lines are one
  // write each, so skipping 2 hits the first block of the body.
  struct Case {
    const char* what;
    HostOp op;
    std::string pathPart;
    int skip;
  } cases[] = {
      {"body cannot be opened", HostOp::kOpen, "answer.zlt", 0},
      {"message cannot be created", HostOp::kOpen, "NETMAIL", 0},
      {"header write fails", HostOp::kWrite, "NETMAIL", 0},
      {"body copy fails", HostOp::kWrite, "NETMAIL", 2},
      {"body read fails", HostOp::kRead, "answer.zlt", 0},
      {"message cannot be closed", HostOp::kClose, "NETMAIL", 0},
      {"number cannot be given", HostOp::kRenameNew, "", 0},
  };
  for (const Case& c : cases) {
    tree.Write(kBody, "Body\r");
    tree.host.ClearFailures();
    tree.host.Fail(c.op, dos_error::kAccessDenied, c.pathPart, c.skip);
    EXPECT_EQ(WriteNetmail(*ctx, "Zelt", "Sysop", "Zelt reported", {2, 5020, 52, 0},
                           {2, 5020, 1, 0}, kNetmail, kBody),
              dos_error::kAccessDenied)
        << c.what;
    EXPECT_TRUE(Messages().empty()) << c.what;
    EXPECT_EQ(tree.Read(kBody), "Body\r") << c.what;
  }
}

// A stop at any step leaves no message or the whole one, never a cut one under a number; the
// next message is whole and nothing else is left in the directory.
TEST_F(NetmailWriterTest, AStopLeavesNoCutMessage) {
  tree.Write(kBody, "Body\r");
  Write();
  ASSERT_EQ(Messages(), std::vector<std::string>{"2.msg"});
  const std::string whole = tree.Read(kNetmail + std::string("2.msg"));
  ASSERT_TRUE(whole.ends_with("Body\r" + std::string(1, '\0')));
  std::remove(tree.HostPath(kNetmail + std::string("2.msg")).c_str());

  // The loop has no bound of its own: it ends with the first run that finishes before its stop is
  // reached, so each earlier step has been tried by then.
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE("stop at " + std::to_string(stop));
    for (const std::string& name : Messages()) {
      std::remove(tree.HostPath(kNetmail + name).c_str());
    }
    TestHost faulty(tree.root + "/c");
    auto faultyCtx = tree.ContextOn(faulty, *ctx);
    faulty.Arm({HostFault::kStop, stop});
    const int status = WriteNetmail(*faultyCtx, "Zelt", "Sysop", "Zelt reported", {2, 5020, 52, 0},
                                    {2, 5020, 1, 0}, kNetmail, kBody);
    const bool finished = !faulty.Stopped();
    faulty.CloseLeftHandles();
    EXPECT_EQ(status == 0, finished);
    for (const std::string& name : Messages()) {
      // A stopped run may leave its scratch file, which can be cut; only names a tosser would read
      // must hold the whole message.
      if (ToUpper(name).ends_with(".MSG")) {
        EXPECT_EQ(tree.Read(kNetmail + name), whole) << name;
      }
    }
    // The healthy run deletes the left scratch file before it prepares its own message.
    Write();
    const std::vector<std::string> left = Messages();
    // Two when the run with the armed stop published its message after all, otherwise just the one
    // written now.
    EXPECT_EQ(left.size(), status == 0 ? 2u : 1u);
    for (const std::string& name : left) {
      EXPECT_TRUE(name.ends_with(".msg")) << name;
      // The number is not part of the contents, so 2.msg and 3.msg must be equal byte for byte.
      EXPECT_EQ(tree.Read(kNetmail + name), whole) << name;
    }
    if (finished) break;
  }
}

}  // namespace
}  // namespace zelt
