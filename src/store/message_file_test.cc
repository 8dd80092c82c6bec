/*
 * Stores messages as an encoded header plus raw text, then reads them back through ReadMessage and
 * ReadMessageText or packs them with AppendMessageToPacket. The reading tests check how far the
 * kludge block reaches, how it crosses the window and block limits, and how many host reads and
 * opens it costs. The packing tests parse the packet and compare its size with a sum of its parts.
 * Failures are armed on tree.host by operation and part of the path, and the code returned must be
 * the host's own error number.
 */
#include "store/message_file.h"

#include <gtest/gtest.h>

#include "fido/packet.h"
#include "node_tree.h"

namespace zelt {
namespace {

const std::string kMsg = std::string(kNetmail) + "1.MSG";
const std::string kPkt = std::string(kOutbound) + "NETMAILS.PKT";

// The addresses here are what a test sees when no kludge applied. Attribute 0x0211 includes the
// file attach bit 0x0010, which packing has to drop.
MsgHeader SampleHeader() {
  MsgHeader h;
  h.fromUserName = "Ivan Petrov";
  h.toUserName = "Sysop";
  h.subject = "C:\\OUT\\0000FFFF.MO0";
  h.dateTime = "08 Dec 95  12:34:56";
  h.origZone = 2;
  h.origNet = 5020;
  h.origNode = 52;
  h.destZone = 2;
  h.destNet = 5020;
  h.destNode = 1;
  h.attribute = 0x0211;
  return h;
}

// No NUL is added behind the text, so each test decides whether the message has one.
std::string MessageBytes(const MsgHeader& header, const std::string& text) {
  const auto bytes = EncodeMsgHeader(header);
  return std::string(bytes.begin(), bytes.end()) + text;
}

// SHARE is 3, so one retry of a refused open shows up as 3 waited seconds.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig("SHARE 3\r\n");
    ctx = tree.Context();
  }
  // Replaces the stored message and reads it into the members header and flags, which the tests
  // inspect afterwards.
  int Read(const std::string& text, int16_t zoneOverride = 0) {
    tree.Write(kMsg, MessageBytes(SampleHeader(), text));
    return ReadMessage(*ctx, kMsg, header, flags, zoneOverride);
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
  MsgHeader header;
  MsgFlags flags;
};

TEST_F(MessageTest, Kludges) {
  struct Case {
    const char* name;
    std::string text;
    FidoAddress orig, dest;
    MsgFlags flags;
  };
  const FidoAddress ourOrig{2, 5020, 52, 0};
  const FidoAddress ourDest{2, 5020, 1, 0};
  // INTL names the destination first and the origin second, and its points are ignored; FMPT and
  // TOPT set those. Rows with ourOrig and ourDest expect the header's addresses untouched. The
  // literals are split after \x01 before FMPT and FLAGS because F is a hex digit and would be read
  // as part of the escape. A text with a NUL inside is given its length, or the string would end
  // there.
  const Case cases[] = {
      {"intl and fmpt",
       "\x01INTL 2:50/100 2:60/7\r\x01"
       "FMPT 3\rHello\r",
       {2, 60, 7, 3},
       {2, 50, 100, 0},
       {}},
      {"points inside intl change nothing",
       "\x01INTL 2:50/100.5 2:60/7.9\r",
       {2, 60, 7, 0},
       {2, 50, 100, 0},
       {}},
      {"topt", "\x01TOPT 12\r", ourOrig, {2, 5020, 1, 12}, {}},
      {"lower case names", "\x01intl 1:2/3 4:5/6\r\x01tOpT 7\r", {4, 5, 6, 0}, {1, 2, 3, 7}, {}},
      {"intl after an ordinary line", "Hello\r\x01INTL 1:2/3 4:5/6\r", ourOrig, ourDest, {}},
      {"intl after an empty line", "\r\x01INTL 1:2/3 4:5/6\r", ourOrig, ourDest, {}},
      {"line feed after cr ends the block",
       "\x01"
       "FMPT 1\r\n\x01TOPT 2\r",
       {2, 5020, 52, 1},
       ourDest,
       {}},
      {"last one wins", "\x01TOPT 1\r\x01TOPT 2\r", ourOrig, {2, 5020, 1, 2}, {}},
      {"other kludges passed over",
       "\x01MSGID: 2:5020/52 12345678\r\x01PID: X\r\x01TOPT 4\r",
       ourOrig,
       {2, 5020, 1, 4},
       {}},
      {"name must follow the mark", "\x01 TOPT 4\r", ourOrig, ourDest, {}},
      {"flags",
       "\x01"
       "FLAGS DIR KFS\r",
       ourOrig,
       ourDest,
       {true, true, false}},
      {"flags in lower case",
       "\x01"
       "flags tfs\r",
       ourOrig,
       ourDest,
       {false, false, true}},
      {"flags tokens are whole",
       "\x01"
       "FLAGS KFSX XDIR TF\r",
       ourOrig,
       ourDest,
       {}},
      {"kludge ended by nul",
       std::string("\x01TOPT 5\0\x01"
                   "FMPT 6\r",
                   15),
       ourOrig,
       {2, 5020, 1, 5},
       {}},
      {"kludge without cr or nul at the end", "\x01TOPT 6", ourOrig, {2, 5020, 1, 6}, {}},
      {"intl with one address", "\x01INTL 3:4/5\r", ourOrig, {3, 4, 5, 0}, {}},
      {"empty text", "", ourOrig, ourDest, {}},
      {"text of one nul", std::string(1, '\0'), ourOrig, ourDest, {}},
      {"text begins with nul", std::string("\0\x01TOPT 9\r", 9), ourOrig, ourDest, {}},
  };
  for (const Case& c : cases) {
    flags = {true, true, true};  // cleared by every read
    ASSERT_EQ(Read(c.text), 0) << c.name;
    EXPECT_EQ(header.Orig(), c.orig) << c.name;
    EXPECT_EQ(header.Dest(), c.dest) << c.name;
    EXPECT_EQ(flags.dir, c.flags.dir) << c.name;
    EXPECT_EQ(flags.kfs, c.flags.kfs) << c.name;
    EXPECT_EQ(flags.tfs, c.flags.tfs) << c.name;
    // Kludges may change addresses and flags, but not names or attributes.
    EXPECT_EQ(header.fromUserName, "Ivan Petrov") << c.name;
    EXPECT_EQ(header.attribute, 0x0211) << c.name;
  }
}

TEST_F(MessageTest, KludgeBlockAcrossTheWindow) {
  // A kludge that fills most of the window: the next line is found after the refill.
  const std::string pid = "\x01PID: " + std::string(2000, 'P') + "\r";
  // The PID line takes 2007 bytes. Once it is handled, the rest of the window moves to the front
  // and the freed space is filled from the file, which brings in the lines behind it.
  ASSERT_EQ(Read(pid + "\x01INTL 1:2/3 4:5/6\r\x01TOPT 8\rText"), 0);
  EXPECT_EQ(header.Orig(), (FidoAddress{4, 5, 6, 0}));
  EXPECT_EQ(header.Dest(), (FidoAddress{1, 2, 3, 8}));

  // A CR as the window's last byte.
  const std::string exact = "\x01PID: " + std::string(kMsgWindowSize - 7, 'P') + "\r";
  // The mark, "PID: " and the CR make 7 bytes, so the line fills the window to its last byte.
  ASSERT_EQ(exact.size(), kMsgWindowSize);
  // Dropping that line leaves the window empty. The scan must refill it and go on, not take the
  // empty window for the end of the text.
  ASSERT_EQ(Read(exact + "\x01TOPT 9\r"), 0);
  EXPECT_EQ(header.destPoint, 9);
}

TEST_F(MessageTest, KludgeLongerThanTheWindowEndsTheScan) {
  const std::string huge = "\x01PATH: " + std::string(10000, '1') + "\r";
  ASSERT_EQ(Read(huge + "\x01INTL 1:2/3 4:5/6\r"), 0);
  // With neither CR nor NUL in a full window, what is held is treated as the last line. The scan
  // stops after it, and the INTL line behind is not looked at.
  EXPECT_EQ(header.Orig(), (FidoAddress{2, 5020, 52, 0}));
  ASSERT_EQ(Read("\x01TOPT 3\r" + std::string(10000, 'x')), 0);  // a text without NUL or CR
  EXPECT_EQ(header.destPoint, 3);
}

TEST_F(MessageTest, ZoneOverrideSetsBothZonesAfterTheKludges) {
  // The kludges give zones 3 and 1, then the override puts 2 in both. Net and node still come from
  // INTL, so the override has to run last.
  ASSERT_EQ(Read("\x01INTL 3:50/100 1:60/7\r", 2), 0);
  EXPECT_EQ(header.Orig(), (FidoAddress{2, 60, 7, 0}));
  EXPECT_EQ(header.Dest(), (FidoAddress{2, 50, 100, 0}));
}

TEST_F(MessageTest, FullNameFieldsWithoutNul) {
  MsgHeader h = SampleHeader();
  // Names of 36 and a subject of 72 characters fill their fields and leave no room for a NUL.
  // Decoding must stop at the field's width and not run into the next field. The text is empty
  // too, so a file of just the header is a valid message.
  h.fromUserName = std::string(36, 'F');
  h.toUserName = std::string(36, 'T');
  h.subject = std::string(72, 'S');
  tree.Write(kMsg, MessageBytes(h, ""));
  ASSERT_EQ(ReadMessage(*ctx, kMsg, header, flags, 0), 0);
  EXPECT_EQ(header.fromUserName, std::string(36, 'F'));
  EXPECT_EQ(header.toUserName, std::string(36, 'T'));
  EXPECT_EQ(header.subject, std::string(72, 'S'));
  EXPECT_EQ(header.dateTime, "08 Dec 95  12:34:56");
}

TEST_F(MessageTest, Failures) {
  // Shorter than its header.
  tree.Write(kMsg, MessageBytes(SampleHeader(), "").substr(0, 189));
  // The header is 190 bytes and this file has 189.
  EXPECT_NE(ReadMessage(*ctx, kMsg, header, flags, 0), 0);
  tree.Write(kMsg, "");
  EXPECT_NE(ReadMessage(*ctx, kMsg, header, flags, 0), 0);

  // Missing: no second try.
  EXPECT_EQ(ReadMessage(*ctx, std::string(kNetmail) + "9.MSG", header, flags, 0), 2);
  tree.Write(kMsg, MessageBytes(SampleHeader(), ""));
  tree.host.Fail(HostOp::kOpen, dos_error::kOpenFailed, "1.MSG");
  // Error 110 is treated like a missing file, so the read returns at once with no wait.
  EXPECT_EQ(ReadMessage(*ctx, kMsg, header, flags, 0), 110);
  EXPECT_EQ(tree.host.waitedSeconds, 0);

  // Refused once: tried again after SHARE seconds.
  tree.host.Fail(HostOp::kOpen, 32, "1.MSG");
  EXPECT_EQ(ReadMessage(*ctx, kMsg, header, flags, 0), 0);
  // One wait of SHARE seconds, after which the second open succeeds.
  EXPECT_EQ(tree.host.waitedSeconds, 3);
  EXPECT_EQ(header.toUserName, "Sysop");

  // Refused twice.
  tree.host.Fail(HostOp::kOpen, 32, "1.MSG", 0, 2);
  // The failure is armed for two opens, so the retry is refused as well and its error is returned.
  // The wait adds up over the test, hence 6 below.
  EXPECT_EQ(ReadMessage(*ctx, kMsg, header, flags, 0), 32);
  EXPECT_EQ(tree.host.waitedSeconds, 6);

  // A read error in the header, or in kludges that go on past the first block read.
  tree.host.Fail(HostOp::kRead, 30, "1.MSG");
  // The header comes with the first read, so its failure is returned before any kludge is looked
  // at.
  EXPECT_EQ(ReadMessage(*ctx, kMsg, header, flags, 0), 30);
  const std::string pid = "\x01PID: " + std::string(1500, 'P') + "\r";
  // Each PID line has 1507 bytes. Header and three lines come to 4711, past the 4096 of the first
  // block, so the scan needs a second read. That is the one that fails, since the first is let
  // through.
  tree.Write(kMsg, MessageBytes(SampleHeader(), pid + pid + pid + "\x01TOPT 8\r"));
  tree.host.Fail(HostOp::kRead, 30, "1.MSG", 1);
  EXPECT_EQ(ReadMessage(*ctx, kMsg, header, flags, 0), 30);
  EXPECT_EQ(tree.LogText(), "");  // the caller reports
}

// A message is read in blocks of 4 KiB, header included: a block that comes back short is
// the end, and ReadMessage reads no further than its kludges go.
TEST_F(MessageTest, ReadsNoMoreBlocksThanTheMessageNeeds) {
  struct Case {
    const char* name;
    std::string text;
    int readsForKludges, readsForText;
    int16_t destPoint;
  };
  // 1507 bytes: the mark and "PID: " are 6, then 1500 letters and the CR.
  const std::string pid = "\x01PID: " + std::string(1500, 'P') + "\r";
  // Header and text fill the block exactly: only the next read can tell the file ended.
  const std::string filling = pid + pid +
                              "\x01PID: " + std::string(4096 - 190 - 2 * pid.size() - 15, 'P') +
                              "\r\x01TOPT 7\r";
  // The third PID line carries 877 letters: 4096 less the header's 190, the two lines of 1507, and
  // 15 for its own prefix, its CR and the TOPT line.
  ASSERT_EQ(190 + filling.size(), 4096u);
  // The long letter is 10198 bytes, read as 4096, 4096 and 2006. The short last block already
  // tells the end, so there is no fourth read. The exactly filled block needs a second read, which
  // returns nothing.
  const Case cases[] = {
      {"typical letter", std::string("\x01INTL 2:5020/1 2:5020/52\rNew files\r\0", 36), 1, 1, 0},
      {"long letter behind short kludges", "\x01TOPT 1\r" + std::string(10000, 'x'), 1, 3, 1},
      {"kludges past the first block", pid + pid + pid + "\x01TOPT 8\rText", 2, 2, 8},
      {"block filled exactly", filling, 2, 2, 7},
  };
  for (const Case& c : cases) {
    tree.Write(kMsg, MessageBytes(SampleHeader(), c.text));
    // The host counts reads over the whole test, so the difference is what one call used.
    int reads = tree.host.Calls(HostOp::kRead);
    ASSERT_EQ(ReadMessage(*ctx, kMsg, header, flags, 0), 0) << c.name;
    EXPECT_EQ(tree.host.Calls(HostOp::kRead) - reads, c.readsForKludges) << c.name;
    EXPECT_EQ(header.destPoint, c.destPoint) << c.name;
    std::string text;
    reads = tree.host.Calls(HostOp::kRead);
    ASSERT_EQ(ReadMessageText(*ctx, kMsg, header, flags, text, 0), 0) << c.name;
    EXPECT_EQ(tree.host.Calls(HostOp::kRead) - reads, c.readsForText) << c.name;
    EXPECT_EQ(header.destPoint, c.destPoint) << c.name;
    // Without a NUL, find gives npos and substr keeps the whole text.
    EXPECT_EQ(text, c.text.substr(0, c.text.find('\0'))) << c.name;
  }
}

// The text read with the header, in one opening: the same header and flags as ReadMessage
// gives, and the text up to its first NUL.
TEST_F(MessageTest, TextReadWithTheHeader) {
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  };
  const std::string pid = "\x01PID: " + std::string(2000, 'P') + "\r";
  const std::string exact = "\x01PID: " + std::string(kMsgWindowSize - 7, 'P') + "\r";
  const std::string huge = "\x01PATH: " + std::string(10000, '1') + "\r";
  const std::string plain(10000, 'x');
  // Each row has the stored text and the part that must be kept. Kludges stay in the kept text as
  // they were, and everything from the first NUL on is dropped, including a TOPT line that must
  // not count.
  const Case cases[] = {
      {"intl, fmpt and a letter",
       "\x01INTL 2:50/100 2:60/7\r\x01"
       "FMPT 3\rHello\r",
       "\x01INTL 2:50/100 2:60/7\r\x01"
       "FMPT 3\rHello\r"},
      {"junk after the nul", std::string("\x01TOPT 5\rHi\r\0junk\x01TOPT 7\r", 24),
       "\x01TOPT 5\rHi\r"},
      {"kludge ended by nul",
       std::string("\x01TOPT 5\0\x01"
                   "FMPT 6\r",
                   15),
       "\x01TOPT 5"},
      {"text begins with nul", std::string("\0\x01TOPT 9\r", 9), ""},
      {"flags",
       "\x01"
       "FLAGS DIR KFS\r",
       "\x01"
       "FLAGS DIR KFS\r"},
      {"kludge across the window", pid + "\x01INTL 1:2/3 4:5/6\r\x01TOPT 8\rText",
       pid + "\x01INTL 1:2/3 4:5/6\r\x01TOPT 8\rText"},
      {"cr as the window's last byte", exact + "\x01TOPT 9\r", exact + "\x01TOPT 9\r"},
      {"kludge longer than the window", huge + "\x01INTL 1:2/3 4:5/6\r",
       huge + "\x01INTL 1:2/3 4:5/6\r"},
      {"text without nul or cr", "\x01TOPT 3\r" + plain, "\x01TOPT 3\r" + plain},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // ReadMessage runs first on the same file, and its header and flags are what ReadMessageText
    // has to match. The override of 2 is passed to both.
    ASSERT_EQ(Read(c.text, 2), 0) << c.name;
    const MsgHeader once = header;
    const MsgFlags onceFlags = flags;
    MsgHeader withText;
    // Flags and text start with leftovers, so a call that failed to clear them would show.
    MsgFlags textFlags{true, true, true};
    std::string text = "old";
    const int opens = tree.host.Calls(HostOp::kOpen);
    ASSERT_EQ(ReadMessageText(*ctx, kMsg, withText, textFlags, text, 2), 0) << c.name;
    // Just one more open: the text comes from the same handle as the header, so no other program
    // can change the file between the two.
    EXPECT_EQ(tree.host.Calls(HostOp::kOpen), opens + 1) << c.name;
    EXPECT_EQ(text, c.kept) << c.name;
    EXPECT_EQ(withText.Orig(), once.Orig()) << c.name;
    EXPECT_EQ(withText.Dest(), once.Dest()) << c.name;
    EXPECT_EQ(withText.subject, once.subject) << c.name;
    EXPECT_EQ(withText.attribute, once.attribute) << c.name;
    EXPECT_EQ(textFlags.dir, onceFlags.dir) << c.name;
    EXPECT_EQ(textFlags.kfs, onceFlags.kfs) << c.name;
    EXPECT_EQ(textFlags.tfs, onceFlags.tfs) << c.name;
  }

  MsgHeader h;
  MsgFlags f;
  std::string text;
  tree.Write(kMsg, MessageBytes(SampleHeader(), "").substr(0, 189));
  EXPECT_EQ(ReadMessageText(*ctx, kMsg, h, f, text, 0), kErrorShortMessage);
  EXPECT_EQ(ReadMessageText(*ctx, std::string(kNetmail) + "9.MSG", h, f, text, 0), 2);
  // A read error behind the kludges is one too: the letter would be packed cut.
  tree.Write(kMsg, MessageBytes(SampleHeader(), "\x01TOPT 1\r" + plain));
  // The file is 10198 bytes, so two blocks pass and the third read fails, long after the TOPT line
  // was read.
  tree.host.Fail(HostOp::kRead, 30, "1.MSG", 2);
  EXPECT_EQ(ReadMessageText(*ctx, kMsg, h, f, text, 0), 30);
}

// Uses the same stored message and context, with a packet as the target.
class AppendMessageTest : public MessageTest {
 protected:
  // Parses the packet file afresh on each call, so a test must call it again after another append.
  PacketContents Packet() { return ParsePacket(tree.Read(kPkt)); }
};

TEST_F(AppendMessageTest, CreatesThePacketThenAppendsOverItsEndMarker) {
  tree.Write(kMsg, MessageBytes(SampleHeader(),
                                "\x01INTL 2:5020/1 2:5020/52\r\x01"
                                "FMPT 4\r"
                                "\x01TOPT 5\rHello\r"));
  ASSERT_EQ(AppendMessageToPacket(*ctx, kMsg, kPkt, 0), 0);
  const std::string first = tree.Read(kPkt);
  // The VIA line goes ahead of the message's own text. Its kludges therefore stand behind VIA
  // here, unlike in a kill notice.
  const std::string text =
      "\x01VIA: ZELT for DOS.\r\x01INTL 2:5020/1 2:5020/52\r\x01"
      "FMPT 4\r"
      "\x01TOPT 5\rHello\r";
  // Packet header 58, message header with date 34, "Sysop" 6, "Ivan Petrov" 12 and the subject 20
  // with their NULs, the text of 67, its NUL and the end marker of 2: 200 bytes.
  ASSERT_EQ(first.size(), 58 + 34 + 6 + 12 + 20 + text.size() + 1 + 2);
  // The first NUL ends the text, the other two are the end marker.
  EXPECT_EQ(first.substr(first.size() - 3), std::string(3, '\0'));
  EXPECT_TRUE(tree.Exists(kMsg));

  PacketContents p = Packet();
  ASSERT_TRUE(p.hasHeader);
  EXPECT_EQ(p.header.origNode, 52);
  EXPECT_EQ(p.header.origNet, 5020);
  EXPECT_EQ(p.header.destNode, 1);
  EXPECT_EQ(p.header.destNet, 5020);
  EXPECT_EQ(p.header.qOrigZone, 2);
  EXPECT_EQ(p.header.origZone, 2);
  EXPECT_EQ(p.header.destZone, 2);
  // The stored header had no points; 4 and 5 come from the FMPT and TOPT lines, so the kludges
  // were applied before the packet header was made.
  EXPECT_EQ(p.header.origPoint, 4);
  EXPECT_EQ(p.header.destPoint, 5);
  EXPECT_EQ(p.header.year, 2026);
  EXPECT_EQ(p.header.month, 11);
  EXPECT_EQ(p.header.day, 22);
  EXPECT_EQ(p.header.hour, 12);
  EXPECT_EQ(p.header.productCode, kProductCode);
  EXPECT_EQ(p.header.revision, 1);
  EXPECT_EQ(p.header.packetType, 2);
  EXPECT_EQ(p.header.baud, 2400);
  EXPECT_EQ(p.header.capability, 0);
  ASSERT_EQ(p.messages.size(), 1u);
  const PacketMessage& m = p.messages[0];
  EXPECT_EQ(m.header.messageType, 2);
  EXPECT_EQ(m.header.attribute, 0x0201);  // without FileAttached
  EXPECT_EQ(m.header.cost, 0);
  EXPECT_EQ(m.header.dateTime, "08 Dec 95  12:34:56");
  EXPECT_EQ(m.toUserName, "Sysop");
  EXPECT_EQ(m.fromUserName, "Ivan Petrov");
  EXPECT_EQ(m.subject, "C:\\OUT\\0000FFFF.MO0");
  EXPECT_EQ(m.text, text);

  // The second message: another sender, the header of the first stays.
  MsgHeader other = SampleHeader();
  other.fromUserName = "Other";
  other.origNode = 77;
  tree.Write(kMsg, MessageBytes(other, "Second\r"));
  // A later year shows whether the existing packet header is written again; it must keep 2026.
  tree.host.date = {1, 1, 2027, 5};
  ASSERT_EQ(AppendMessageToPacket(*ctx, kMsg, kPkt, 0), 0);
  const std::string second = tree.Read(kPkt);
  // Everything but the old end marker stays byte for byte.
  EXPECT_EQ(second.substr(0, first.size() - 2), first.substr(0, first.size() - 2));
  // The second message adds 94 bytes. The end marker is only moved, so it is not counted again.
  EXPECT_EQ(second.size(), first.size() + 34 + 6 + 6 + 20 + 20 + 7 + 1);
  p = Packet();
  EXPECT_TRUE(p.endMarker);
  EXPECT_FALSE(p.truncated);
  EXPECT_EQ(p.header.year, 2026);
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[1].fromUserName, "Other");
  EXPECT_EQ(p.messages[1].header.origNode, 77);
  EXPECT_EQ(p.messages[1].text, "\x01VIA: ZELT for DOS.\rSecond\r");
}

TEST_F(AppendMessageTest, TextEndsWithExactlyOneNul) {
  struct Case {
    const char* name;
    std::string text;
    std::string packed;
  };
  const std::string longText(5000, 'L');
  // A NUL inside the stored text ends the message, and what lies behind it must not reach the
  // packet. A text without one gets it on packing.
  const Case cases[] = {
      {"no nul", "Hi\r", "Hi\r"},
      {"own nul and garbage after it", std::string("Hi\r\0garbage", 11), "Hi\r"},
      {"empty", "", ""},
      {"longer than a block", longText, longText},
      {"nul after the first block", longText + std::string("\0zz", 3), longText},
  };
  for (const Case& c : cases) {
    // A packet left from the last round would be appended to, and the count of one message would
    // fail.
    ctx->host.Delete(kPkt);
    tree.Write(kMsg, MessageBytes(SampleHeader(), c.text));
    ASSERT_EQ(AppendMessageToPacket(*ctx, kMsg, kPkt, 0), 0) << c.name;
    const PacketContents p = Packet();
    ASSERT_EQ(p.messages.size(), 1u) << c.name;
    EXPECT_EQ(p.messages[0].text, "\x01VIA: ZELT for DOS.\r" + c.packed) << c.name;
    // The size catches a second NUL behind the text, which the comparison of the parsed text alone
    // might miss.
    EXPECT_EQ(tree.Read(kPkt).size(), 58 + 34 + 6 + 12 + 20 + 20 + c.packed.size() + 1 + 2)
        << c.name;
  }
}

TEST_F(AppendMessageTest, FullFieldsAndTheOs2Line) {
  // A second context for the other build, over the same tree; it differs in the VIA line.
  auto os2 = tree.Context(Flavour::kOs2);
  MsgHeader h = SampleHeader();
  h.fromUserName = std::string(36, 'F');
  h.subject = std::string(72, 'S');
  tree.Write(kMsg, MessageBytes(h, "X"));
  ASSERT_EQ(AppendMessageToPacket(*os2, kMsg, kPkt, 0), 0);
  const PacketContents p = Packet();
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].fromUserName, std::string(36, 'F'));
  EXPECT_EQ(p.messages[0].subject, std::string(72, 'S'));
  EXPECT_EQ(p.messages[0].text, "\x01VIA: ZELT for OS/2.\rX");
}

TEST_F(AppendMessageTest, ZoneOverrideReachesThePacketHeader) {
  tree.Write(kMsg, MessageBytes(SampleHeader(), "\x01INTL 3:1/2 1:3/4\r"));
  // INTL gives zones 3 and 1, but both reach the packet as 2. The net and node checked below still
  // come from INTL.
  ASSERT_EQ(AppendMessageToPacket(*ctx, kMsg, kPkt, 2), 0);
  const PacketContents p = Packet();
  EXPECT_EQ(p.header.origZone, 2);
  EXPECT_EQ(p.header.destZone, 2);
  EXPECT_EQ(p.header.qDestZone, 2);
  EXPECT_EQ(p.header.origNet, 3);
  EXPECT_EQ(p.header.destNode, 2);
}

TEST_F(AppendMessageTest, Failures) {
  // An unreadable message writes nothing.
  tree.Write(kMsg, "short");
  // Five bytes cannot hold the header, and the message is read before the packet is opened, so no
  // packet is created.
  EXPECT_NE(AppendMessageToPacket(*ctx, kMsg, kPkt, 0), 0);
  EXPECT_FALSE(tree.Exists(kPkt));

  // A packet that cannot be opened.
  tree.Write(kMsg, MessageBytes(SampleHeader(), "Hi\r"));
  tree.host.Fail(HostOp::kOpen, 5, "NETMAILS.PKT");
  EXPECT_EQ(AppendMessageToPacket(*ctx, kMsg, kPkt, 0), 5);
  EXPECT_FALSE(tree.Exists(kPkt));

  // The message refused at its second open: no packet is begun.
  tree.host.Fail(HostOp::kOpen, 32, "1.MSG", 1, 2);
  // The first open, by ReadMessage, passes. The next two fail, which covers the second open and
  // its retry. The packet is already open by then, and closing it with nothing appended must leave
  // no file.
  EXPECT_EQ(AppendMessageToPacket(*ctx, kMsg, kPkt, 0), 32);
  EXPECT_FALSE(tree.Exists(kPkt));
  ASSERT_EQ(AppendMessageToPacket(*ctx, kMsg, kPkt, 0), 0);
  EXPECT_EQ(Packet().messages.size(), 1u);

  // A failed write is reported, so that the caller keeps the message.
  tree.host.Fail(HostOp::kWrite, 39, "NETMAILS.PKT");
  EXPECT_EQ(AppendMessageToPacket(*ctx, kMsg, kPkt, 0), 39);

  // A read error inside the text: the status tells, and no part of the letter is packed.
  const std::string before = tree.Read(kPkt);
  tree.Write(kMsg, MessageBytes(SampleHeader(), std::string(5000, 'a')));
  tree.host.Fail(HostOp::kRead, 30, "1.MSG", 1);  // behind the kludges' one block
  // The message is 5190 bytes. The kludge scan needs one block, so the failing second read happens
  // while the text is being packed.
  EXPECT_EQ(AppendMessageToPacket(*ctx, kMsg, kPkt, 0), 30);
  // The part already written must be undone, leaving the packet byte for byte as it was.
  EXPECT_EQ(tree.Read(kPkt), before);
}

}  // namespace
}  // namespace zelt
