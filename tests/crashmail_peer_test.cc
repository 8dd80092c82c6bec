// Messages and packets exchanged with a real FidoNet tosser.
#include <gtest/gtest.h>

#include <set>

#include "crashmail.h"
#include "fido/box_name.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "store/box_packet.h"
#include "store/message_file.h"
#include "store/node_work.h"
#include "store/packet_file.h"

namespace zelt {
namespace {

// Checks the shape only, not that the digits are digits. The length test comes first because the
// fixed positions after it rely on 19 characters.
bool LooksLikeMessageDate(const std::string& text) {
  // "22 Dec 26  11:14:20"
  if (text.size() != 19) return false;
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The position must be a multiple of 3 to be a month: "Dec" is found at 33, while "ebM" is found
  // at 4, across Feb and Mar, and is rejected.
  const size_t month = months.find(text.substr(3, 3));
  return text[2] == ' ' && month != std::string::npos && month % 3 == 0 && text[6] == ' ' &&
         text.substr(9, 2) == "  " && text[13] == ':' && text[16] == ':';
}

// Pairs a ZELT node tree with a crashmail peer at 2:5020/52. The peer is built before SetUp runs,
// even where the tools are not installed, which works because its constructor only creates
// directories and a settings file.
class CrashmailPeerTest : public ::testing::Test {
 protected:
  // A skip here returns at once and keeps the test body from running, so ctx may be used in a body
  // without a null check.
  void SetUp() override {
    if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
    tree.WriteConfig();
    ctx = tree.Context();
  }

  // Puts a tossed message into our netmail directory and reads it.
  MsgHeader ReadTossed(const crashmail::TossedMessage& tossed, MsgFlags& flags) {
    // The same name is used on each call, and the file stays in the fixture's netmail directory. A
    // test that expects this directory to be empty has to check that before its first call.
    const std::string path = std::string(kNetmail) + "TOSSED.MSG";
    tree.Write(path, tossed.bytes);
    MsgHeader header;
    EXPECT_EQ(ReadMessage(*ctx, path, header, flags, 0), 0);
    return header;
  }

  // Gives the text after the fixed header, up to the first NUL or the end of the file. The min
  // keeps substr from throwing on a file shorter than the header.
  std::string TextOf(const crashmail::TossedMessage& tossed) {
    const std::string text = tossed.bytes.substr(std::min(tossed.bytes.size(), kMsgHeaderSize));
    return text.substr(0, text.find('\0'));
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
  crashmail::Peer peer{"2:5020/52"};
};

TEST_F(CrashmailPeerTest, ReadsMessagesTheTosserWrote) {
  struct Case {
    const char* from;
    const char* to;
    bool fileAttach;
    FidoAddress orig, dest;
  };
  // An address without a point has to come back as point 0. The last row leaves the attach flag
  // off, so the attribute check further down is tried both ways.
  const Case cases[] = {
      {"1:234/56.7", "2:5020/52.3", true, {1, 234, 56, 7}, {2, 5020, 52, 3}},
      {"2:5020/1", "2:5020/52", true, {2, 5020, 1, 0}, {2, 5020, 52, 0}},
      {"3:50/60.1", "2:5020/52", false, {3, 50, 60, 1}, {2, 5020, 52, 0}},
  };
  for (const Case& c : cases) {
    crashmail::Letter letter;
    letter.fromName = "Ivan Petrov";
    letter.fromAddress = c.from;
    letter.toName = "Sysop Name";
    letter.toAddress = c.to;
    letter.subject = "C:\\OUT\\FILE.ZIP";
    letter.text = "Hello there\nSecond line\n";
    letter.fileAttach = c.fileAttach;
    const auto tossed = peer.TossLetter(letter);
    // Has to be an ASSERT, since tossed[0] is read right after; the tools' output is printed to
    // show what went wrong.
    ASSERT_EQ(tossed.size(), 1u) << c.from << "\n" << peer.output;

    MsgFlags flags;
    const MsgHeader h = ReadTossed(tossed[0], flags);
    EXPECT_EQ(h.Orig(), c.orig) << c.from;
    EXPECT_EQ(h.Dest(), c.dest) << c.from;
    EXPECT_EQ((h.attribute & kAttrFileAttached) != 0, c.fileAttach) << c.from;
    EXPECT_EQ(h.fromUserName, "Ivan Petrov");
    EXPECT_EQ(h.toUserName, "Sysop Name");
    EXPECT_EQ(h.subject, "C:\\OUT\\FILE.ZIP");
    EXPECT_TRUE(LooksLikeMessageDate(h.dateTime)) << h.dateTime;
    EXPECT_FALSE(flags.dir || flags.kfs || flags.tfs);
    // The letter went in with "\n" line ends, as a text file has them; the stored message ends its
    // lines with "\r".
    EXPECT_NE(TextOf(tossed[0]).find("Hello there\rSecond line\r"), std::string::npos);
  }
}

TEST_F(CrashmailPeerTest, TossesPacketsWeWrote) {
  MsgHeader h;
  h.fromUserName = "Allfix";
  h.toUserName = "Sysop Name";
  h.subject = "C:\\FILES\\A.ZIP C:\\OUT\\B.ZIP";
  h.dateTime = "21 Dec 26  10:00:00";
  h.origNet = 5020;
  h.origNode = 1;
  h.destNet = 5020;
  h.destNode = 52;
  h.attribute = kAttrPrivate | kAttrFileAttached;
  // INTL gives the destination first and the origin second, and FMPT and TOPT add the points, so
  // this letter goes from 2:5020/1.4 to 2:5020/52.3 although the header sets neither zones nor
  // points. The literal is split before FMPT because a hex escape takes all hex digits that
  // follow: "\x01F" would be read as one character.
  const std::string text =
      "\x01INTL 2:5020/52 2:5020/1\r\x01"
      "FMPT 4\r\x01TOPT 3\r\x01MSGID: 2:5020/1.4 0badcafe\r"
      "Hello there\rSecond line\r";
  const auto raw = EncodeMsgHeader(h);
  const std::string msg = std::string(kNetmail) + "1.MSG";
  tree.Write(msg, std::string(raw.begin(), raw.end()) + text);

  const std::string pkt = std::string(kOutbound) + "NETMAILS.PKT";
  ASSERT_EQ(AppendMessageToPacket(*ctx, msg, pkt, 0), 0);
  // The second append has to add to the packet the first one made. Both letters carry the same
  // MSGID and still count as two, because this peer was built without dupeCheck.
  ASSERT_EQ(AppendMessageToPacket(*ctx, msg, pkt, 0), 0);
  auto tossed = peer.TossPacket(tree.Read(pkt));
  ASSERT_EQ(tossed.size(), 2u) << peer.output;
  EXPECT_TRUE(peer.Bad().empty()) << peer.output;
  for (const auto& one : tossed) {
    MsgFlags flags;
    const MsgHeader back = ReadTossed(one, flags);
    EXPECT_EQ(back.fromUserName, "Allfix");
    EXPECT_EQ(back.toUserName, "Sysop Name");
    EXPECT_EQ(back.subject, h.subject);
    EXPECT_EQ(back.dateTime, h.dateTime);
    EXPECT_EQ(back.Orig(), (FidoAddress{2, 5020, 1, 4}));
    EXPECT_EQ(back.Dest(), (FidoAddress{2, 5020, 52, 3}));
    // The header had the attach bit set; it must be gone after the trip, while the subject keeps
    // its full paths.
    EXPECT_EQ(back.attribute & kAttrFileAttached, 0);
    // The tosser's own header fields, not only the kludges it kept, carry the addresses.
    std::array<uint8_t, kMsgHeaderSize> head{};
    // Bounded by both sizes, so a short file leaves zeros at the end of head instead of being read
    // past its end.
    for (size_t i = 0; i < head.size() && i < one.bytes.size(); ++i) {
      head[i] = static_cast<uint8_t>(one.bytes[i]);
    }
    // Decodes the fixed header alone, without the text. Equal addresses here show that the tosser
    // filled in its own fields.
    const MsgHeader stored = DecodeMsgHeader(head.data());
    EXPECT_EQ(stored.Orig(), back.Orig());
    EXPECT_EQ(stored.Dest(), back.Dest());
    const std::string body = TextOf(one);
    EXPECT_NE(body.find("Hello there\rSecond line\r"), std::string::npos) << body;
    EXPECT_NE(body.find("\x01VIA: ZELT for DOS.\r"), std::string::npos) << body;
  }

  // Without kludges the tosser takes the zones from our packet header.
  MsgHeader plain = h;
  // Zone 3 differs from the DEFAULTZONE 2 in the peer's settings, so a 3 that comes back cannot be
  // the tosser's default.
  plain.origZone = 3;
  plain.destZone = 3;
  const auto plainRaw = EncodeMsgHeader(plain);
  tree.Write(msg, std::string(plainRaw.begin(), plainRaw.end()) + "Plain letter\r");
  // Otherwise the append would add to the packet with the two earlier letters, and the single
  // message expected below would be wrong.
  ctx->host.Delete(pkt);
  ASSERT_EQ(AppendMessageToPacket(*ctx, msg, pkt, 0), 0);
  tossed = peer.TossPacket(tree.Read(pkt));
  ASSERT_EQ(tossed.size(), 1u) << peer.output;
  {
    MsgFlags flags;
    const MsgHeader back = ReadTossed(tossed[0], flags);
    // With no FMPT or TOPT in the text, both points come back as 0.
    EXPECT_EQ(back.Orig(), (FidoAddress{3, 5020, 1, 0}));
    EXPECT_EQ(back.Dest(), (FidoAddress{3, 5020, 52, 0}));
  }

  // The letter of an attach, packed into a box under KEEPHEADER.
  NodeTree keep;
  keep.WriteConfig("KEEPHEADER\r\n");
  // The flavour shows in the VIA line checked at the end: "ZELT for OS/2." here, against "ZELT for
  // DOS." from the fixture's context.
  auto keepCtx = keep.Context(Flavour::kOs2);
  keep.Write(msg, std::string(raw.begin(), raw.end()) + text);
  const std::string box = std::string(kBoxes) + "024SS001.00";
  MsgHeader letter;
  MsgFlags letterFlags;
  std::string letterText;
  ASSERT_EQ(ReadMessageText(*keepCtx, msg, letter, letterFlags, letterText, 0), 0);
  NodeWork once(*keepCtx, WorkMemory::kNone);
  ASSERT_EQ(LetterToPacket(*keepCtx, letter, letterText, box, once), 0);
  tossed = peer.TossPacket(keep.Read(box + "\\58zelt58.pkt"));
  ASSERT_EQ(tossed.size(), 1u) << peer.output;
  MsgFlags flags;
  const MsgHeader back = ReadTossed(tossed[0], flags);
  // Here the subject loses its directories: "C:\FILES\A.ZIP C:\OUT\B.ZIP" arrives as "A.ZIP
  // B.ZIP", whereas the netmail packed above kept them.
  EXPECT_EQ(back.subject, "A.ZIP B.ZIP");
  EXPECT_EQ(back.fromUserName, "Allfix");
  EXPECT_EQ(back.Orig(), (FidoAddress{2, 5020, 1, 4}));
  EXPECT_EQ(back.Dest(), (FidoAddress{2, 5020, 52, 3}));
  const std::string body = TextOf(tossed[0]);
  EXPECT_NE(body.find("\x01VIA: ZELT for OS/2.\r"), std::string::npos) << body;
  EXPECT_NE(body.find("Hello there\rSecond line\r"), std::string::npos) << body;
}

TEST_F(CrashmailPeerTest, TossesTheBoxPacketKillRewroteAndASpecialNodesNetmails) {
  tree.WriteConfig(
      "ROBOT ~ArcMail\r\nAKA 2:5020/52.4\r\nKEEP_FILES 10\r\nNODE 2:5020/3 C:\\OWN\r\n");
  tree.MakeDir("C:\\OWN\\");
  const FidoAddress point{2, 5020, 1, 3};
  const std::string kludges =
      kMark + "INTL 2:5020/1 2:5020/52\r" + kMark + "FMPT 4\r" + kMark + "TOPT 3\r";
  // Writes the bundle before the message that attaches it, so the attach names a file that exists.
  // The closing NUL is added as a one-character string, because a "\0" literal would count as
  // empty text and add nothing.
  const auto letter = [&](const std::string& name, const std::string& bundle,
                          const std::string& date, const std::string& text) {
    tree.Write(std::string(kOutbound) + bundle, "bundle");
    MsgHeader h = AttachHeader("ArcMail", std::string(kOutbound) + bundle, point);
    // Together with "FMPT 4" in the kludges this makes the sender 2:5020/52.4, the AKA given in
    // the configuration above.
    h.origPoint = 4;
    h.dateTime = date;
    WriteMessage(tree, name, h, kludges + text + std::string(1, '\0'));
  };
  // The two letters are dated 20 days apart, on either side of the KEEP_FILES 10 limit, so -KILL
  // must take the old one out of the packet and leave the fresh one.
  letter("1.MSG", "0000FFFF.MO0", "01 Dec 26  10:00:00", "Old letter\r");
  letter("2.MSG", "0000FFFF.WE0", "21 Dec 26  10:00:00", "Fresh letter\r");
  // Plain netmail from a point to the special node travels in its netmails.pkt.
  MsgHeader plain = NetmailHeader("Ivan", "Sysop", "Hello", {2, 5020, 7, 2}, {2, 5020, 3, 0}, 0);
  WriteMessage(
      tree, "3.msg", plain,
      kMark + "INTL 2:5020/3 2:5020/7\r" + kMark + "FMPT 2\rPlain letter\r" + std::string(1, '\0'));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  // Must come before ReadTossed, which puts TOSSED.MSG into this same directory.
  EXPECT_TRUE(tree.List(kNetmail).empty()) << tree.LogText();
  const std::string packet = std::string(kBoxes) + BoxName(point) + "\\58zelt58.pkt";
  // Both letters have to be in the packet before -KILL runs. Only then does the single message
  // tossed below show that -KILL rewrote it.
  ASSERT_EQ(ParsePacket(tree.Read(packet)).messages.size(), 2u);
  ASSERT_EQ(tree.Run({"-KILL"}), 0);

  // Takes the address of the point the letters are for, so the packet is tossed at its destination
  // and not at the fixture's 2:5020/52.
  crashmail::Peer downlink("2:5020/1.3");
  auto tossed = downlink.TossPacket(tree.Read(packet));
  ASSERT_EQ(tossed.size(), 1u) << downlink.output;
  EXPECT_TRUE(downlink.Bad().empty()) << downlink.output;
  MsgFlags flags;
  MsgHeader back = ReadTossed(tossed[0], flags);
  EXPECT_EQ(back.fromUserName, "ArcMail");
  EXPECT_EQ(back.Orig(), (FidoAddress{2, 5020, 52, 4}));
  EXPECT_EQ(back.Dest(), point);
  EXPECT_NE(TextOf(tossed[0]).find("Fresh letter\r"), std::string::npos) << TextOf(tossed[0]);

  crashmail::Peer special("2:5020/3");
  // The special node's mail lies in its own directory from the NODE line, not in a box, and holds
  // just the plain letter.
  tossed = special.TossPacket(tree.Read("C:\\OWN\\netmails.pkt"));
  ASSERT_EQ(tossed.size(), 1u) << special.output;
  back = ReadTossed(tossed[0], flags);
  EXPECT_EQ(back.fromUserName, "Ivan");
  EXPECT_EQ(back.Orig(), (FidoAddress{2, 5020, 7, 2}));
  EXPECT_EQ(back.Dest(), (FidoAddress{2, 5020, 3, 0}));
  EXPECT_NE(TextOf(tossed[0]).find("Plain letter\r"), std::string::npos) << TextOf(tossed[0]);
}

TEST_F(CrashmailPeerTest, TossesAPacketWhoseCutTailAnAppendWroteOver) {
  const std::string pkt = std::string(kBoxes) + "024SS001.00\\58zelt58.pkt";
  tree.MakeDir(std::string(kBoxes) + "024SS001.00");
  PackedMessage letter;
  letter.orig = {2, 5020, 1, 0};
  letter.dest = {2, 5020, 52, 0};
  letter.dateTime = "22 Dec 26  11:00:00";
  letter.toUserName = "Sysop";
  letter.fromUserName = "Ivan Petrov";
  // Each text is 3001 bytes long, so that the cut of 1500 bytes below falls inside the second
  // letter and leaves the first whole.
  for (const char* subject : {"first", "second"}) {
    letter.subject = subject;
    ASSERT_EQ(AppendToPacket(*ctx, pkt, letter, StringTextSource(std::string(3000, 'x') + "\r")),
              0);
  }
  // A stop in the middle of the second letter, then the next letter of the box.
  const std::string whole = tree.Read(pkt);
  // The cut takes away the packet's end marker and the end of the second letter, whose beginning
  // stays in the file.
  tree.Write(pkt, whole.substr(0, whole.size() - 1500));
  letter.subject = "third";
  // The new letter has to go where the cut one began. It is much shorter, so it cannot cover
  // everything that was left there.
  ASSERT_EQ(AppendToPacket(*ctx, pkt, letter, StringTextSource("Short one\r")), 0);
  // What was left of the cut letter still lies behind the new end marker.
  const std::string after = tree.Read(pkt);
  // The packet header takes 58 bytes and the end marker 2. Adding each parsed message, encoded
  // again, gives the length of the part in use; a longer file proves that old bytes follow the
  // marker, which is what the tosser has to cope with below.
  size_t parsed = 58 + 2;
  for (const PacketMessage& m : ParsePacket(after).messages)
    parsed += EncodePacketMessage(m).size();
  EXPECT_LT(parsed, after.size());

  const auto tossed = peer.TossPacket(after);
  // Two, not three: the cut second letter is gone, and the bytes behind the marker must not turn
  // up as a message or in the BAD area.
  ASSERT_EQ(tossed.size(), 2u) << peer.output;
  EXPECT_TRUE(peer.Bad().empty()) << peer.output;
  MsgFlags flags;
  EXPECT_EQ(ReadTossed(tossed[0], flags).subject, "first");
  EXPECT_EQ(ReadTossed(tossed[1], flags).subject, "third");
  EXPECT_NE(TextOf(tossed[1]).find("Short one\r"), std::string::npos);
}

// The tosser marks Sent what it imports as well as what it exported. Netmail it imported for
// a node is in transit, whatever its Sent says: -SCAN packs it for a special node, -MOVE hands
// it over; our own netmail that the tosser exported stays.
TEST_F(CrashmailPeerTest, TransitNetmailTheTosserImportedGoesOnAndOurOwnExportedStays) {
  // Both rows go through the same steps and differ only in the configuration, the command and the
  // place where the packet has to appear.
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::string> args;
    std::string packet;
  } const cases[] = {
      {"scan", "NODE 2:5020/1 C:\\OWN\r\n", {"-SCAN"}, "C:\\OWN\\netmails.pkt"},
      {"move", "", {"-MOVE", "5020/1", "C:\\HANDOVER"}, "C:\\HANDOVER\\netmails.pkt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each case, since the run changes the netmail directory and the packets.
    NodeTree node;
    node.WriteConfig(c.config);
    node.MakeDir("C:\\OWN\\");
    node.MakeDir("C:\\HANDOVER\\");
    const FidoAddress downlink{2, 5020, 1, 0};
    // Our own letter, exported by the node's tosser, which leaves it marked Sent.
    crashmail::Peer exporter("2:5020/52", node.HostPath(kNetmail));
    // The name starts at 2 because the exporter keeps its high-water mark in 1.msg. The letter is
    // not marked Kill/Sent; if it were, the scan would delete it and nothing of ours would be left
    // to check.
    WriteMessage(node, "2.msg",
                 NetmailHeader("Sysop", "Ivan", "Ours", kOurNode, downlink, kAttrLocal),
                 kMark + "INTL 2:5020/1 2:5020/52\rOur own letter\r" + std::string(1, '\0'));
    // The exporter's netmail area is the node's own directory, so this scan marks 2.msg in place,
    // without any copying back.
    const auto exported = exporter.Scan();
    ASSERT_EQ(exported.size(), 1u) << exporter.output;
    // A letter from elsewhere for the downlink, imported by the tosser (NOROUTE).
    crashmail::Letter letter;
    letter.fromAddress = "2:5020/5";
    letter.toAddress = "2:5020/1";
    letter.subject = "Passing through";
    letter.text = "Transit letter\n";
    const auto imported = peer.TossLetter(letter);
    ASSERT_EQ(imported.size(), 1u) << peer.output;
    node.Write(std::string(kNetmail) + "3.msg", imported[0].bytes);
    // Gives 0 for a file shorter than a header, so the checks below fail cleanly instead of
    // decoding bytes that are not there.
    const auto attributeOf = [&](const std::string& name) {
      const std::string bytes = node.Read(std::string(kNetmail) + name);
      return bytes.size() < kMsgHeaderSize
                 ? 0
                 : DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data())).attribute;
    };
    // Both messages must carry Sent before the run. Otherwise the different treatment checked
    // below could come from that bit alone.
    ASSERT_NE(attributeOf("2.msg") & kAttrSent, 0);
    ASSERT_NE(attributeOf("3.msg") & kAttrSent, 0);

    ASSERT_EQ(node.Run(c.args), 0) << node.host.console;
    EXPECT_TRUE(node.Exists(std::string(kNetmail) + "2.msg"));
    EXPECT_FALSE(node.Exists(std::string(kNetmail) + "3.msg")) << node.LogText();
    crashmail::Peer at("2:5020/1");
    const auto tossed = at.TossPacket(node.Read(c.packet));
    ASSERT_EQ(tossed.size(), 1u) << at.output;
    MsgFlags flags;
    // Reads through the fixture's tree, so the node under test is left as the run left it.
    const MsgHeader back = ReadTossed(tossed[0], flags);
    EXPECT_EQ(back.subject, "Passing through");
    EXPECT_EQ(back.Orig(), (FidoAddress{2, 5020, 5, 0}));
    EXPECT_EQ(back.Dest(), downlink);
    EXPECT_NE(TextOf(tossed[0]).find("Transit letter\r"), std::string::npos);
  }
}

// A downlink whose tosser wants a packet password from us (NODE 2:5020/52 "" "SECRET") tosses
// what ZELT packs for it with -KSECRET, its letters and its notices, and refuses the packets of
// a node without -K; it checks for duplicates, and two notices are none.
TEST_F(CrashmailPeerTest, ASecureDownlinkTossesThePacketsThatCarryItsPassword) {
  // The first password is in small letters while the peer will ask for "SECRET", so its packets
  // pass only if case makes no difference along the way. Node 2 has no -K and serves as the
  // refused case; node 3 gets its mail in its own directory.
  tree.WriteConfig(
      "ROBOT Allfix\r\nKEEP_FILES 5\r\nNODE 2:5020/1 -Ksecret -ALWAYS\r\nNODE 2:5020/2 -ALWAYS\r\n"
      "NODE 2:5020/3 -KSECRET C:\\OWN\r\n");
  tree.MakeDir("C:\\OWN\\");
  const FidoAddress one{2, 5020, 1, 0}, two{2, 5020, 2, 0}, special{2, 5020, 3, 0};
  int number = 2;
  // Numbers the messages from 2, so the three attaches become 2.msg to 4.msg and stay clear of the
  // 9.msg written by hand.
  const auto attach = [&](const std::string& file, const FidoAddress& to) {
    tree.Write(std::string(kPass) + file, "file " + file);
    WriteMessage(tree, std::to_string(number++) + ".msg",
                 AttachHeader("Allfix", std::string(kPass) + file, to),
                 "Files for you\r" + std::string(1, '\0'));
  };
  attach("A.ZIP", one);
  attach("B.ZIP", one);
  attach("C.ZIP", two);
  WriteMessage(tree, "9.msg", NetmailHeader("Ivan", "Sysop", "Hello", {2, 5020, 7, 0}, special, 0),
               kMark + "INTL 2:5020/3 2:5020/7\rPlain letter\r" + std::string(1, '\0'));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0) << tree.host.console;
  const std::string box1 = std::string(kBoxes) + BoxName(one) + "\\";
  const std::string box2 = std::string(kBoxes) + BoxName(two) + "\\";
  // The letters are read out now because -KILL, run later in this test, rewrites box packets once
  // their attaches are old.
  const std::string letters1 = tree.Read(box1 + "58zelt58.pkt");
  const std::string letters2 = tree.Read(box2 + "58zelt58.pkt");
  const std::string netmails = tree.Read("C:\\OWN\\netmails.pkt");
  // A week later the attaches are old: -KILL tells the nodes.
  tree.host.date = {29, 12, 2026, 2};
  // The attaches are now past KEEP_FILES 5. Each one expired brings its own notice in
  // zeltkill.pkt, so the first node, with two attaches, gets two.
  ASSERT_EQ(tree.Run({"-KILL"}), 0) << tree.host.console;

  // Shared by all three downlinks: each expects this password from 2:5020/52, the node that packs
  // the mail.
  const crashmail::Options secure{.links = {{"2:5020/52", "SECRET"}}, .dupeCheck = true};
  crashmail::Peer first("2:5020/1", {}, secure);
  auto tossed = first.TossPacket(letters1);
  EXPECT_FALSE(first.RefusedPacket()) << first.output;
  EXPECT_EQ(tossed.size(), 2u) << first.output;
  tossed = first.TossPacket(tree.Read(box1 + "zeltkill.pkt"));
  EXPECT_FALSE(first.RefusedPacket()) << first.output;
  ASSERT_EQ(tossed.size(), 2u) << first.output;
  // With dupeCheck on, a second notice repeating the MSGID of the first would land in the BAD
  // area.
  EXPECT_TRUE(first.Bad().empty()) << first.output;
  std::set<std::string> msgids;
  for (const auto& notice : tossed) {
    MsgFlags flags;
    EXPECT_EQ(ReadTossed(notice, flags).subject, "ZELT reporting");
    const std::string text = TextOf(notice);
    // The search includes the kludge's leading byte and our address. The piece cut out runs up to
    // the line's "\r", so the set compares whole MSGID lines, and two entries mean two different
    // ids.
    const size_t at = text.find("\x01MSGID: 2:5020/52 ");
    ASSERT_NE(at, std::string::npos) << text;
    msgids.insert(text.substr(at, text.find('\r', at) - at));
  }
  EXPECT_EQ(msgids.size(), 2u);

  crashmail::Peer third("2:5020/3", {}, secure);
  tossed = third.TossPacket(netmails);
  EXPECT_FALSE(third.RefusedPacket()) << third.output;
  EXPECT_EQ(tossed.size(), 1u) << third.output;

  crashmail::Peer second("2:5020/2", {}, secure);
  // The letters and the notice are tossed separately, and the refusal is checked inside the loop,
  // because each toss clears the traces of the one before.
  for (const std::string& packet : {letters2, tree.Read(box2 + "zeltkill.pkt")}) {
    EXPECT_TRUE(second.TossPacket(packet).empty()) << second.output;
    EXPECT_TRUE(second.RefusedPacket()) << second.output;
    EXPECT_NE(second.output.find("Wrong password"), std::string::npos) << second.output;
  }
  // The password is told nowhere.
  EXPECT_EQ(ToUpper(tree.LogText()).find("SECRET"), std::string::npos);
  // Folding to capitals finds both spellings used in the configuration, "secret" and "SECRET".
  EXPECT_EQ(ToUpper(tree.host.console).find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace zelt
