// -KILL end to end: base files, lists, packets and NEW files written by the test, the
// whole program run with the fixed clock of 22 Dec 2026.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "crashmail.h"
#include "fido/box_name.h"
#include "fido/day_number.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "kill/kill_old_attaches.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "store/attach_base.h"
#include "store/packet_file.h"
#include "tree_invariants.h"

namespace zelt {
namespace {

// Record ages in these tests are subtracted from this day, so it has to equal the date the tree's
// clock starts at. An age of 10 gives 12 Dec 2026, and an age of -1 gives 23 Dec 2026, which lies
// after today.
const int32_t kToday = DayNumber(22, 12, 2026);

// Written positionally as {age, kind, entry}. Kind 1 picks the arcmail keep time where one is set,
// and kind 0 goes by the file keep time. The entry is the list line as it stands, with its leading
// "^" where the line has one, because a record and its line are matched to tell a waiting attach
// from a sent one.
struct Rec {
  int32_t age;  // days before today
  int16_t kind;
  std::string entry;
};

FidoAddress Node(int16_t node) {
  return {2, 5020, node, 0};
}

std::string Box(const FidoAddress& a) {
  // Ends in a backslash so that callers can append a file name directly. The hold box is the same
  // name with an H, so its path is made by cutting that backslash and adding "H\\".
  return std::string(kBoxes) + BoxName(a) + "\\";
}

std::string Base(const FidoAddress& a) {
  // A base file bears the name of its box. Adding "H" to the result gives the base of the hold
  // box.
  return std::string(kBase) + BoxName(a);
}

// Lays the records end to end, so record i starts at byte i * 160. The notices quote these
// offsets, which makes the order of the records matter. With no records the base file is still
// written, only empty, which is not the same to the run as having no base at all.
void WriteBaseIn(NodeTree& tree, const std::string& path, const std::vector<Rec>& records) {
  std::string bytes;
  for (const Rec& r : records) {
    AttachRecord record;
    record.attachDate = kToday - r.age;
    record.kind = r.kind;
    record.SetEntry(r.entry);
    const auto raw = EncodeAttachRecord(record);
    bytes.append(raw.begin(), raw.end());
  }
  tree.Write(path, bytes);
}

// Joins the entries into the box's list, one CRLF-ended line each, exactly as given. A test that
// wants an attach to count as waiting must put the same text in the list and in the base record; a
// record without its line counts as already sent.
void WriteListIn(NodeTree& tree, const FidoAddress& a, const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e + "\r\n";
  tree.Write(Box(a) + "TOBESENT.$$$", text);
}

class KillScenarioTest : public ::testing::Test {
 protected:
  void WriteBase(const std::string& path, const std::vector<Rec>& records) {
    WriteBaseIn(tree, path, records);
  }

  void WriteList(const FidoAddress& a, const std::vector<std::string>& entries) {
    WriteListIn(tree, a, entries);
  }

  // Reads the date of each whole 160-byte record, in file order. A freed record keeps its place
  // and shows as 0, so the result tells which records died as well as how many. A tail shorter
  // than a record is ignored: 530 bytes give three dates.
  std::vector<int32_t> Dates(const std::string& path) {
    const std::string bytes = tree.Read(path);
    std::vector<int32_t> dates;
    for (size_t at = 0; at + 160 <= bytes.size(); at += 160) {
      dates.push_back(
          DecodeAttachRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at)).attachDate);
    }
    return dates;
  }

  // Raises the busy flag a mailer would hold for this station. The flag is an empty file named by
  // the address, and it stays until the test removes it, so later runs on the same tree still find
  // the station online.
  void Online(const FidoAddress& a) {
    tree.Write(std::string(kFlags) + AddressHashName(a) + ".BSY", "");
  }

  int Kill() { return tree.Run({"-KILL"}); }

  // Appends a letter to the node's box packet, as the box writers do.
  void Letter(const FidoAddress& a, const std::string& dateTime, const std::string& subject) {
    // The context holds an open log handle. It is closed at the end of the helper so that it does
    // not stay open into the run that follows.
    auto ctx = tree.Context();
    PackedMessage m;
    m.orig = {2, 5020, 52, 0};
    m.dest = a;
    m.dateTime = dateTime;
    m.toUserName = "Ivan";
    m.fromUserName = "Robot";
    m.subject = subject;
    AppendToPacket(*ctx, Box(a) + "58zelt58.pkt", m, StringTextSource(subject + "\r"));
    tree.host.Close(ctx->logHandle);
  }

  // The counter line of the final report that follows label.
  std::string ReportLine(const std::string& label) {
    // The report prints a label on one line and its counters on the next, each behind a masked
    // time stamp, so the marker spans the label line and the stamp after it. What remains up to
    // the line end is returned. The first match in the log is taken, so a log of several runs
    // answers with the earliest report; a missing label gives an empty string.
    const std::string log = tree.LogText();
    const std::string marker = "# ##:##:##  " + label + "\r\n# ##:##:##  ";
    const size_t at = log.find(marker);
    if (at == std::string::npos) return {};
    const size_t from = at + marker.size();
    return log.substr(from, log.find("\r\n", from) - from);
  }

  // Counts over the whole log, so after several runs on one tree the number is their sum. The
  // tests use a full line to check its wording and a short fragment to check that no other line of
  // that sort was written.
  size_t Count(const std::string& text) {
    const std::string log = tree.LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  NodeTree tree;
};

using Names = std::vector<std::string>;

// Ages around the keep time decide each case. With KEEP_FILES 10, age 10 stays and age 11 goes;
// node 3 has -F9, so there age 10 goes too. SENT.ZIP is only 3 days old but has no list line, so
// its record is freed as sent. ON.ZIP is 40 days old and stays because its station is online.
TEST_F(KillScenarioTest, EveryOutcomeOfALiveAttach) {
  tree.WriteConfig("KEEP_FILES 10\r\nNODE 2:5020/3 -F9\r\nFULLLOG\r\n");
  const FidoAddress online = Node(1), plain = Node(2), shorter = Node(3);
  const std::string n = kNew;
  for (const char* name :
       {"ON.ZIP", "KEEP.ZIP", "EDGE.ZIP", "SENT.ZIP", "OLD.ZIP", "LATE.ZIP", "NINE.ZIP"}) {
    tree.Write(n + name, name);
  }
  Online(online);
  WriteList(online, {n + "ON.ZIP"});
  WriteBase(Base(online), {{40, 0, n + "ON.ZIP"}});
  WriteList(plain, {n + "KEEP.ZIP", n + "EDGE.ZIP", n + "OLD.ZIP", n + "LATE.ZIP"});
  // Five records for four lines: SENT.ZIP is left out of the list on purpose. Their order here is
  // the order in which the dates are checked below.
  WriteBase(Base(plain), {{2, 0, n + "KEEP.ZIP"},
                          {10, 0, n + "EDGE.ZIP"},
                          {3, 0, n + "SENT.ZIP"},
                          {11, 0, n + "OLD.ZIP"},
                          {-1, 0, n + "LATE.ZIP"}});
  WriteList(shorter, {n + "NINE.ZIP"});
  WriteBase(Base(shorter), {{10, 0, n + "NINE.ZIP"}});

  EXPECT_EQ(Kill(), 0);

  EXPECT_EQ(Dates(Base(online)), (std::vector<int32_t>{kToday - 40}));
  // Freed records are zeroed in place and the rest are not moved up. SENT.ZIP and OLD.ZIP, third
  // and fourth in the base, become the two zeros, and LATE.ZIP keeps its date of tomorrow.
  EXPECT_EQ(Dates(Base(plain)), (std::vector<int32_t>{kToday - 2, kToday - 10, 0, 0, kToday + 1}));
  EXPECT_EQ(Dates(Base(shorter)), (std::vector<int32_t>{0}));
  // Only the line of OLD.ZIP goes, and the remaining lines keep their order.
  EXPECT_EQ(tree.Read(Box(plain) + "TOBESENT.$$$"),
            n + "KEEP.ZIP\r\n" + n + "EDGE.ZIP\r\n" + n + "LATE.ZIP\r\n");
  EXPECT_EQ(tree.Read(Box(online) + "TOBESENT.$$$"), n + "ON.ZIP\r\n");
  // A list that loses its last line is deleted, not left behind empty.
  EXPECT_FALSE(tree.Exists(Box(shorter) + "TOBESENT.$$$"));
  EXPECT_EQ(tree.List(kNew), (Names{"EDGE.ZIP", "KEEP.ZIP", "LATE.ZIP", "ON.ZIP"}));

  // Logged only for attaches still waiting; the one dated after today is not old.
  EXPECT_EQ(Count("# ##:##:##  Old attach to 2:5020/2 removed.\r\n"), 1u);
  EXPECT_EQ(Count("# ##:##:##  Old attach to 2:5020/3 removed.\r\n"), 1u);
  EXPECT_EQ(Count("Old attach to"), 2u);
  EXPECT_EQ(Count("# ##:##:##  Attaches dated after today kept in C:\\FIDO\\BASE\\024SS002.00: "
                  "is the clock right?\r\n"),
            1u);
  EXPECT_EQ(Count("dated after today"), 1u);
  EXPECT_NE(
      tree.host.console.find("Attaches dated after today kept in C:\\FIDO\\BASE\\024SS002.00: "
                             "is the clock right?\n"),
      std::string::npos);
  // The mailer sent SENT.ZIP: its line was gone, and FULLLOG tells of its record's end.
  EXPECT_EQ(Count("# ##:##:##  Sent attach C:\\FIDO\\NEW\\SENT.ZIP removed\r\n"), 1u);
  EXPECT_EQ(Count("Sent attach"), 1u);
  EXPECT_EQ(Count("# ##:##:##  Station 2:5020/1.0 online! Skipped...\r\n"), 1u);
  EXPECT_EQ(Count("Delete not attached file "), 3u);
  // The sent attach counts as killed along with the two old ones, hence 3. The three files are
  // SENT.ZIP, OLD.ZIP and NINE.ZIP, which lie in NEW and went because no attach names them any
  // more.
  EXPECT_EQ(ReportLine("Files:"), "Moved:0     Killed:3     Attach killed:3     Touched:0");
  EXPECT_FALSE(tree.Exists(std::string(kTmp) + "passlist.zlt"));
  EXPECT_EQ(tree.List(Box(plain)), (Names{"TOBESENT.$$$"}));  // no notice under MESSAGE NO
}

// The clock stepped back after a day's work: -TOUCH (as -SCAN) dated everything 2 Jan 2027,
// -KILL runs at 1 Jan 2027 with a keep time of 0 days.
TEST_F(KillScenarioTest, AClockBehindTheBaseKillsNothing) {
  tree.WriteConfig("MESSAGE ALWAYS\r\n");
  const FidoAddress a = Node(5);
  // One attach for each place a file can be lost from: the box's own directory, NEW, and the hold
  // box with a base of its own.
  const std::string own = Box(a) + "ZELT\\OWN.ZIP";
  const std::string fresh = std::string(kNew) + "FRESH.ZIP";
  const std::string holdBox = std::string(kBoxes) + BoxName(a) + "H\\";
  const std::string held = holdBox + "ZELT\\HELD.ZIP";
  const std::string packet = Box(a) + "58zelt58.pkt";
  tree.Write(own, "own");
  tree.Write(fresh, "fresh");
  tree.Write(held, "held");
  const std::string list = "^" + Box(a) + "58ZELT58.PKT\r\n^" + own + "\r\n" + fresh + "\r\n";
  WriteList(a, {"^" + Box(a) + "58ZELT58.PKT", "^" + own, fresh});
  tree.Write(holdBox + "TOBESENT.$$$", "^" + held + "\r\n");
  // Day, month, year and weekday counted from Sunday as 0: 2 Jan 2027 is a Saturday, and 1 Jan
  // below is a Friday, 5. The weekday has to be changed together with the date.
  tree.host.date = {2, 1, 2027, 6};
  tree.host.time = {0, 5, 0, 0};
  Letter(a, "02 Jan 27  00:05:00", "letter");
  ASSERT_EQ(tree.Run({"-TOUCH"}), 0);
  const std::string normalBase = tree.Read(Base(a));
  const std::string holdBase = tree.Read(Base(a) + "H");
  const std::string letters = tree.Read(packet);
  // The list has three lines but the base gets two records, because the box packet's own line is
  // no attach. Both records bear the later day, which is what puts them after today once the clock
  // is set back.
  ASSERT_EQ(Dates(Base(a)), (std::vector<int32_t>{DayNumber(2, 1, 2027), DayNumber(2, 1, 2027)}));

  std::remove(tree.HostPath(kLogFile).c_str());  // the counts below are the -KILL runs'
  tree.host.date = {1, 1, 2027, 5};
  tree.host.time = {23, 55, 0, 0};
  // The second run meets the tree the first one left, so a change that shows only on a repeat is
  // caught too. The log is not cleared in between, which is why the expected counts grow with the
  // run number.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(Kill(), 0);
    EXPECT_EQ(tree.Read(Base(a)), normalBase);
    EXPECT_EQ(tree.Read(Base(a) + "H"), holdBase);
    EXPECT_EQ(tree.Read(Box(a) + "TOBESENT.$$$"), list);
    EXPECT_EQ(tree.Read(holdBox + "TOBESENT.$$$"), "^" + held + "\r\n");
    EXPECT_EQ(tree.Read(packet), letters);
    EXPECT_TRUE(tree.Exists(own));
    EXPECT_TRUE(tree.Exists(held));
    EXPECT_TRUE(tree.Exists(fresh));
    EXPECT_FALSE(tree.Exists(Box(a) + "zeltkill.pkt"));
    // One line per run and base file.
    const size_t runs = static_cast<size_t>(run);
    EXPECT_EQ(Count("# ##:##:##  Attaches dated after today kept in C:\\FIDO\\BASE\\024SS005.00: "
                    "is the clock right?\r\n"),
              runs);
    EXPECT_EQ(Count("# ##:##:##  Attaches dated after today kept in C:\\FIDO\\BASE\\024SS005.00H: "
                    "is the clock right?\r\n"),
              runs);
    // One line for the normal base and one for the hold base in each run, so two after the first
    // run and four after the second.
    EXPECT_EQ(Count("dated after today"), 2 * runs);
    EXPECT_EQ(Count("Old attach to"), 0u);
    EXPECT_EQ(ReportLine("Files:"), "Moved:0     Killed:0     Attach killed:0     Touched:0");
    EXPECT_EQ(ReportLine("Messages:"), "Total:0     Killed:0     Old killed:0");
  }
}

// A box whose only thing dated after today is a letter of its packet keeps the letter.
TEST_F(KillScenarioTest, ABoxLetterDatedAfterTodayIsKept) {
  tree.WriteConfig("KEEP_FILES 10\r\n");
  const FidoAddress a = Node(6);
  const std::string packet = Box(a) + "58zelt58.pkt";
  WriteList(a, {"^" + Box(a) + "58ZELT58.PKT"});
  // The base is there but empty, so that the warning expected below can only come from the date of
  // a letter.
  WriteBase(Base(a), {});
  // This letter is 21 days old, past the keep time of 10, and must go. The next one is dated a day
  // ahead and must stay, so the packet is rewritten with one of its two letters.
  Letter(a, "01 Dec 26  10:00:00", "old");
  Letter(a, "23 Dec 26  10:00:00", "tomorrow");
  ASSERT_EQ(Kill(), 0);
  const PacketContents kept = ParsePacket(tree.Read(packet));
  ASSERT_EQ(kept.messages.size(), 1u);
  EXPECT_EQ(kept.messages[0].subject, "tomorrow");
  EXPECT_EQ(Count("# ##:##:##  Attaches dated after today kept in C:\\FIDO\\BASE\\024SS006.00: "
                  "is the clock right?\r\n"),
            1u);
  EXPECT_EQ(ReportLine("Messages:"), "Total:0     Killed:0     Old killed:1");
}

// While the mailer holds a flag of the station, its boxes stay byte for byte: no old letter
// dropped from the box packet, no packet deleted, no list rewritten, no file, no record.
TEST_F(KillScenarioTest, AnOnlineStationsBoxesStayAsTheyStand) {
  tree.WriteConfig("KEEP_FILES 10\r\nMESSAGE ALWAYS\r\n");
  const FidoAddress a = Node(5);
  const std::string box = Box(a), hold = box.substr(0, box.size() - 1) + "H\\";
  auto ctx = tree.Context();
  // Appends one letter for each date and uses the date as its subject. The first call for a path
  // starts the packet and later ones add to it.
  const auto packet = [&](const std::string& path, const std::vector<std::string>& dates) {
    for (const std::string& date : dates) {
      PackedMessage m;
      m.orig = {2, 5020, 52, 0};
      m.dest = a;
      m.dateTime = date;
      m.toUserName = "Ivan";
      m.fromUserName = "Robot";
      m.subject = date;
      AppendToPacket(*ctx, path, m, StringTextSource("text\r"));
    }
  };
  // Both boxes hold a letter of 1 Dec that an offline station would lose, and the base below holds
  // an old and a sent attach. Without such candidates the unchanged tree would prove nothing about
  // the flag.
  packet(box + "58zelt58.pkt", {"01 Dec 26  10:00:00", "22 Dec 26  09:00:00"});
  packet(hold + "58zelt58.pkt", {"01 Dec 26  10:00:00"});
  tree.Write(box + "ZELT\\OLD.ZIP", "old");
  tree.Write(box + "ZELT\\SENT.ZIP", "sent");
  tree.Write(hold + "TOBESENT.$$$", "^" + hold + "58ZELT58.PKT\r\n");
  WriteList(a, {"^" + box + "58ZELT58.PKT", "^" + box + "ZELT\\OLD.ZIP"});
  WriteBase(Base(a), {{20, 0, "^" + box + "ZELT\\OLD.ZIP"}, {3, 0, "^" + box + "ZELT\\SENT.ZIP"}});
  WriteBase(Base(a) + "H", {});
  Online(a);
  // Takes the bytes of everything in both boxes, the ZELT directory and the bases, so that one
  // comparison catches a changed, lost or added file alike. ZELT is skipped in the listing of the
  // box because it is a directory; its files are read in their own turn.
  const auto files = [&]() {
    std::map<std::string, std::string> all;
    for (const std::string& dir : {box, box + "ZELT\\", hold}) {
      for (const std::string& name : tree.List(dir)) {
        if (name != "ZELT") all[dir + name] = tree.Read(dir + name);
      }
    }
    for (const std::string& name : tree.List(kBase)) {
      all[kBase + name] = tree.Read(std::string(kBase) + name);
    }
    return all;
  };
  const auto before = files();

  EXPECT_EQ(Kill(), 0);
  EXPECT_EQ(files(), before);
  // Two lines for one station: the skip is logged once for the normal base and once for the hold
  // base.
  EXPECT_EQ(Count("# ##:##:##  Station 2:5020/5.0 online! Skipped...\r\n"), 2u);
  EXPECT_EQ(ReportLine("Files:"), "Moved:0     Killed:0     Attach killed:0     Touched:0");
  // The mailer's flag must outlive the run, and the run must leave no flag of its own.
  EXPECT_TRUE(tree.List(kFlags) == Names{AddressHashName(a) + ".BSY"});
}

TEST_F(KillScenarioTest, NoticesFollowTheNodesMessageMode) {
  // Nodes 11 to 13 each set a mode of their own over MESSAGE ALWAYS, and node 14 has no NODE line,
  // so it shows the general setting.
  tree.WriteConfig(
      "KEEP_FILES 5\r\nMESSAGE ALWAYS\r\nNODE 2:5020/11 -NO\r\nNODE 2:5020/12 -ONE\r\n"
      "NODE 2:5020/13 -ALWAYS\r\n");
  for (int16_t node : {11, 12, 13, 14}) {
    const FidoAddress a = Node(node);
    const std::string first = "^" + Box(a) + "ZELT\\FIRST.ZIP";
    const std::string second = "^" + Box(a) + "ZELT\\SECOND.ZIP";
    // The third line has no record, so it stays in the list after both attaches are killed. The
    // records are 6 and 7 days old against a keep time of 5, so each would earn a notice if the
    // mode allows it.
    WriteList(a, {first, second, "C:\\FIDO\\OTHER.ZIP"});
    WriteBase(Base(a), {{6, 0, first}, {7, 1, second}});
  }
  EXPECT_EQ(Kill(), 0);

  const auto notices = [&](int16_t node) {
    return ParsePacket(tree.Read(Box(Node(node)) + "zeltkill.pkt"));
  };
  EXPECT_FALSE(tree.Exists(Box(Node(11)) + "zeltkill.pkt"));
  // With -ONE two killed attaches give a single notice. It carries the fixed text, which names no
  // file, and refers to the first record only.
  const PacketContents one = notices(12);
  ASSERT_EQ(one.messages.size(), 1u);
  // Each notice names the base records it tells of: where they stand and their day.
  const auto told = [](int16_t node, int offset, int age) {
    // Builds the control line expected in a notice: the box name, then the record's byte offset
    // and its day number. For the second record of node 13 that is offset 160 and kToday - 7. The
    // date is the one the record had before it was freed.
    return "\x01ZELTKILL: " + BoxName(Node(node)) + " " + std::to_string(offset) + ":" +
           std::to_string(kToday - age) + "\r";
  };
  EXPECT_EQ(
      CutMsgid(one.messages[0].text, "2:5020/52"),
      "\x01INTL 2:5020/12 2:5020/52\r" + told(12, 0, 6) + ViaLine(Flavour::kDos) + kKillNoticeText);
  for (int16_t node : {13, 14}) {  // 14 has no NODE line: MESSAGE ALWAYS
    const PacketContents always = notices(node);
    ASSERT_EQ(always.messages.size(), 2u) << node;
    // One notice for each attach, in the order of the records. The first stands at offset 0 and
    // the second at 160, and each text is made from the entry of its own file.
    for (size_t i = 0; i < 2; ++i) {
      const std::string entry =
          "^" + Box(Node(node)) + (i == 0 ? "ZELT\\FIRST.ZIP" : "ZELT\\SECOND.ZIP");
      EXPECT_EQ(CutMsgid(always.messages[i].text, "2:5020/52"),
                "\x01INTL 2:5020/" + std::to_string(node) + " 2:5020/52\r" +
                    told(node, i == 0 ? 0 : 160, i == 0 ? 6 : 7) + ViaLine(Flavour::kDos) +
                    KillNoticeText(entry));
      EXPECT_EQ(always.messages[i].subject, "ZELT reporting");
    }
    EXPECT_EQ(always.header.destNode, node);
  }
}

TEST_F(KillScenarioTest, ArcmailKeepTimeOfZeroFallsBackToTheFileKeepTime) {
  tree.WriteConfig("KEEP_FILES 10\r\nKEEP_ARC 3\r\nNODE 2:5020/21 -A0\r\n");
  const std::string bundle = std::string(kOutbound) + "0000FFFF.MO0";
  for (int16_t node : {20, 21}) {
    // Only the bundle is listed. The second record, whose entry ends in X, has no line and is
    // freed as sent for both nodes, so its zero says nothing about keep times.
    WriteList(Node(node), {bundle});
    WriteBase(Base(Node(node)), {{8, 1, bundle}, {8, 0, bundle + "X"}});
  }
  EXPECT_EQ(Kill(), 0);
  // The bundle is 8 days old. Node 20 goes by KEEP_ARC 3, so it is killed. Node 21 has -A0, and a
  // zero does not mean "kill at once": the file keep time of 10 applies and the bundle stays.
  EXPECT_EQ(Dates(Base(Node(20))), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(Dates(Base(Node(21))), (std::vector<int32_t>{kToday - 8, 0}));
  EXPECT_EQ(tree.Read(Box(Node(21)) + "TOBESENT.$$$"), bundle + "\r\n");
}

// A station online keeps its base whatever its box looks like: the mailer may be rewriting
// the list that seems gone. Once offline, its base goes with the list.
TEST_F(KillScenarioTest, BrokenTailsAreCutAndBoxesWithoutAListLoseTheirBase) {
  tree.WriteConfig("KEEP_FILES 10\r\n");
  const FidoAddress broken = Node(30), unlisted = Node(31), emptyWork = Node(32);
  // Three good records and 50 stray bytes: the records still stand for their files.
  const std::string a = Box(broken) + "ZELT\\A.ZIP";
  const std::string b = Box(broken) + "ZELT\\B.ZIP";
  const std::string c = Box(broken) + "ZELT\\C.ZIP";
  WriteList(broken, {"^" + a, "^" + b, "^" + c});
  for (const std::string& file : {a, b, c}) tree.Write(file, file);
  WriteBase(Base(broken), {{1, 0, "^" + a}, {20, 0, "^" + b}, {20, 0, "^" + c}});
  // Three records make 480 bytes, so with the tail the file has 530, and 530 % 160 leaves the 50
  // bytes that the log line reports.
  tree.Write(Base(broken), tree.Read(Base(broken)) + std::string(50, '\x01'));
  Online(unlisted);
  tree.Write(Box(unlisted) + "ZELT\\B.ZIP", "b");
  WriteBase(Base(unlisted), {{1, 0, "^" + Box(unlisted) + "ZELT\\B.ZIP"}});
  // This box has a base but no list, and its ZELT directory is empty. The run is to remove the
  // base and the empty directory while the box itself stays.
  tree.MakeDir(Box(emptyWork) + "ZELT");
  WriteBase(Base(emptyWork), {{1, 0, "C:\\X.ZIP"}});
  // No box name: the operator's own file, whatever its size.
  const std::string readme = std::string(kBase) + "README.TXT";
  tree.Write(readme, std::string(50, 'r'));

  EXPECT_EQ(Kill(), 0);
  // Node 30 reads 00U and node 31 reads 00V in a box name. The base of node 32 is gone because its
  // box has no list; that of node 31, also without a list, stays because the station is online.
  EXPECT_EQ(tree.List(kBase), (Names{"024SS00U.00", "024SS00V.00", "README.TXT"}));
  EXPECT_EQ(Dates(Base(broken)), (std::vector<int32_t>{kToday - 1, 0, 0}));
  // The tail is cut, but the freed records keep their space, so the size is still three whole
  // records.
  EXPECT_EQ(tree.Read(Base(broken)).size(), 480u);
  EXPECT_EQ(tree.Read(Box(broken) + "TOBESENT.$$$"), "^" + a + "\r\n");
  EXPECT_TRUE(tree.Exists(a));
  EXPECT_FALSE(tree.Exists(b));
  EXPECT_FALSE(tree.Exists(c));
  EXPECT_EQ(Count("# ##:##:##  Base file C:\\FIDO\\BASE\\024SS00U.00 had a broken tail of 50 "
                  "bytes: cut to 3 records\r\n"),
            1u);
  EXPECT_NE(tree.host.console.find("Base file C:\\FIDO\\BASE\\024SS00U.00 had a broken tail of "
                                   "50 bytes: cut to 3 records\n"),
            std::string::npos);
  EXPECT_EQ(tree.Read(readme), std::string(50, 'r'));
  EXPECT_EQ(Count("README"), 0u);
  EXPECT_TRUE(tree.Exists(Box(unlisted) + "ZELT\\B.ZIP"));
  EXPECT_FALSE(tree.Exists(Box(emptyWork) + "ZELT"));
  EXPECT_TRUE(tree.Exists(Box(emptyWork)));
  EXPECT_EQ(Count("# ##:##:##  Station 2:5020/31.0 online! Skipped...\r\n"), 1u);
  EXPECT_EQ(ReportLine("Files:"), "Moved:0     Killed:2     Attach killed:2     Touched:0");

  // With the flag gone nothing shields the base of node 31 any more. The second run deletes it,
  // yet the file in the box stays although no list or base names it now.
  std::filesystem::remove(tree.HostPath(std::string(kFlags) + AddressHashName(unlisted) + ".BSY"));
  EXPECT_EQ(Kill(), 0);
  EXPECT_EQ(tree.List(kBase), (Names{"024SS00U.00", "README.TXT"}));
  EXPECT_TRUE(tree.Exists(Box(unlisted) + "ZELT\\B.ZIP"));
}

TEST_F(KillScenarioTest, ABrokenTailThatCannotBeCutKeepsEverything) {
  tree.WriteConfig("KEEP_FILES 10\r\n");
  const FidoAddress broken = Node(30);
  const std::string b = Box(broken) + "ZELT\\B.ZIP";
  const std::string fresh = std::string(kNew) + "FRESH.ZIP";
  WriteList(broken, {"^" + b});
  tree.Write(b, "b");
  tree.Write(fresh, "fresh");
  WriteBase(Base(broken), {{20, 0, "^" + b}});
  const std::string bytes = tree.Read(Base(broken)) + std::string(50, '\x01');
  tree.Write(Base(broken), bytes);
  // Only truncation fails, and only for paths under BASE, so the base can still be opened and
  // read. The error is DOS code 5, access denied, which the log line below quotes.
  tree.host.Fail(HostOp::kTruncate, dos_error::kAccessDenied, "BASE");

  EXPECT_EQ(Kill(), 0);
  // The base keeps all 210 bytes. Its record is 20 days old against a keep time of 10, and neither
  // it nor its file may be touched while the tail cannot be cut.
  EXPECT_EQ(tree.Read(Base(broken)), bytes);
  EXPECT_TRUE(tree.Exists(b));
  EXPECT_TRUE(tree.Exists(fresh));  // a base not read keeps NEW as it is
  EXPECT_EQ(Count("# ##:##:##  Can't cut the broken tail of base file "
                  "C:\\FIDO\\BASE\\024SS00U.00! Error 5\r\n"),
            1u);
  EXPECT_EQ(ReportLine("Files:"), "Moved:0     Killed:0     Attach killed:0     Touched:0");
}

TEST_F(KillScenarioTest, TheBoxPacketLosesItsOldMessagesAndKeepsTodays) {
  // Messages go by the file keep time, never the arcmail one.
  tree.WriteConfig("KEEP_FILES 10\r\nKEEP_ARC 1\r\n");
  const FidoAddress a = Node(40);
  const std::string packet = Box(a) + "58zelt58.pkt";
  WriteList(a, {"^" + Box(a) + "58ZELT58.PKT"});
  WriteBase(Base(a), {});
  auto ctx = tree.Context();
  const auto letter = [&](const std::string& date, const std::string& subject, size_t size) {
    PackedMessage m;
    m.orig = {2, 5020, 52, 0};
    m.dest = a;
    m.attribute = kAttrPrivate;
    m.dateTime = date;
    m.toUserName = "Ivan";
    m.fromUserName = "Robot";
    m.subject = subject;
    AppendToPacket(*ctx, packet, m, StringTextSource(std::string(size, 'x') + "\r"));
  };
  letter("01 Dec 26  10:00:00", "old", 10);
  letter("22 Dec 26  11:59:00", "today", 10);
  // Seven days old: past KEEP_ARC 1 but within KEEP_FILES 10, so it shows which of the two applies
  // to letters. Being much longer than the rest, it also checks that a long text is carried over
  // whole when the packet is rewritten.
  letter("15 Dec 26  10:00:00", "big", 3000);
  letter("22 Dec 26  08:00:00", "today too", 10);
  ASSERT_EQ(ParsePacket(tree.Read(packet)).messages.size(), 4u);
  tree.host.Close(ctx->logHandle);

  EXPECT_EQ(Kill(), 0);
  const PacketContents kept = ParsePacket(tree.Read(packet));
  ASSERT_EQ(kept.messages.size(), 3u);
  EXPECT_EQ(kept.messages[0].subject, "today");
  EXPECT_EQ(kept.messages[1].subject, "big");
  // Appending puts a via line in front of the text, so the kept letter must show it exactly once;
  // a rewrite that appended the letter anew with another via line would fail here.
  EXPECT_EQ(kept.messages[1].text, ViaLine(Flavour::kDos) + std::string(3000, 'x') + "\r");
  EXPECT_EQ(kept.messages[2].subject, "today too");
  EXPECT_TRUE(kept.endMarker);
  EXPECT_EQ(ReportLine("Messages:"), "Total:0     Killed:0     Old killed:1");
}

TEST_F(KillScenarioTest, ABoxPacketThatGoesLeavesTheListInTheSameRewrite) {
  const FidoAddress a = Node(41);
  const std::string packet = Box(a) + "58zelt58.pkt";
  const std::string packetLine = "^" + Box(a) + "58ZELT58.PKT";
  const std::string oldFile = "^" + Box(a) + "ZELT\\OLD.ZIP";
  const std::string freshFile = "^" + Box(a) + "ZELT\\FRESH.ZIP";
  // Each case gets a tree of its own with the same two records. What varies is the letter's date,
  // the listed lines, and whether the list can be written; the last three fields say what must be
  // left. The rule under test is that the packet and its list line go together or stay together.
  struct Case {
    const char* what;
    std::string letterDate;
    std::vector<std::string> listed;
    bool listCannotBeWritten;
    std::string listAfter;  // "" for no list
    bool packetStays;
    const char* attachesKilled;
  } cases[] = {
      {"old letter, old and fresh attach",
       "01 Dec 26  10:00:00",
       {packetLine, oldFile, freshFile},
       false,
       freshFile + "\r\n",
       false,
       "Attach killed:1"},
      // The records whose lines are gone die unlogged; the packet line counts for no attach.
      {"old letter alone",
       "01 Dec 26  10:00:00",
       {packetLine},
       false,
       "",
       false,
       "Attach killed:2"},
      {"fresh letter",
       "21 Dec 26  10:00:00",
       {packetLine, oldFile, freshFile},
       false,
       packetLine + "\r\n" + freshFile + "\r\n",
       true,
       "Attach killed:1"},
      {"list cannot be rewritten",
       "01 Dec 26  10:00:00",
       {packetLine, oldFile, freshFile},
       true,
       packetLine + "\r\n" + oldFile + "\r\n" + freshFile + "\r\n",
       true,
       "Attach killed:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeTree local;
    local.WriteConfig("KEEP_FILES 10\r\n");
    std::string list;
    for (const std::string& line : c.listed) list += line + "\r\n";
    local.Write(Box(a) + "TOBESENT.$$$", list);
    local.Write(Box(a) + "ZELT\\OLD.ZIP", "old");
    local.Write(Box(a) + "ZELT\\FRESH.ZIP", "fresh");
    AttachRecord oldRecord, freshRecord;
    // Both records are written whatever the case lists. Where the list holds only the packet line,
    // neither has a line left, so both are freed as sent and "Attach killed:2" results.
    oldRecord.attachDate = kToday - 20;
    oldRecord.SetEntry(oldFile);
    freshRecord.attachDate = kToday - 1;
    freshRecord.SetEntry(freshFile);
    const auto r1 = EncodeAttachRecord(oldRecord);
    const auto r2 = EncodeAttachRecord(freshRecord);
    local.Write(Base(a), std::string(r1.begin(), r1.end()) + std::string(r2.begin(), r2.end()));
    {
      // The block ends the context before the run, and the log handle is closed by hand as in the
      // other helpers.
      auto ctx = local.Context();
      PackedMessage m;
      m.orig = {2, 5020, 52, 0};
      m.dest = a;
      m.dateTime = c.letterDate;
      m.toUserName = "Ivan";
      m.fromUserName = "Robot";
      m.subject = "letter";
      AppendToPacket(*ctx, packet, m, StringTextSource("Hello\r"));
      local.host.Close(ctx->logHandle);
    }
    // The new list is first written to a scratch file in TMP, so refusing that open stops the
    // rewrite. All three lines then still stand, and the packet, the old file and the records they
    // name have to stand too.
    if (c.listCannotBeWritten)
      local.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "TMP\\tobesent");

    ASSERT_EQ(local.Run({"-KILL"}), 0);
    EXPECT_EQ(local.Exists(Box(a) + "TOBESENT.$$$"), !c.listAfter.empty());
    if (!c.listAfter.empty()) {
      EXPECT_EQ(local.Read(Box(a) + "TOBESENT.$$$"), c.listAfter);
    }
    EXPECT_EQ(local.Exists(packet), c.packetStays);
    EXPECT_NE(local.LogText().find(c.attachesKilled), std::string::npos) << local.LogText();
  }
}

TEST_F(KillScenarioTest, NewFilesThatNoAttachNamesAreDeleted) {
  tree.WriteConfig("KEEP_FILES 10\r\n");
  const FidoAddress a = Node(5);
  const std::string n = kNew;
  for (const char* name :
       {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP", "F.TIC", "G.TIC", "H.TIC"}) {
    tree.Write(n + name, name);
  }
  tree.Write(n + "Not an 8.3 name.zip", "long");
  // D.ZIP is listed without a directory and E.ZIP under another one, yet both keep the files of
  // those names in NEW: the match goes by file name, not by path. B.ZIP and C.ZIP appear in no
  // line and no record.
  WriteList(a,
            {n + "A.ZIP", "^D.ZIP", "C:\\ELSEWHERE\\E.ZIP", "^" + n + "G.TIC", "^" + n + "H.TIC"});
  // H.TIC dies with its old attach; G.TIC goes with one but stays for the other.
  WriteBase(Base(a), {{1, 0, n + "A.ZIP"},
                      {1, 0, "^D.ZIP"},
                      {1, 0, "C:\\ELSEWHERE\\E.ZIP"},
                      {20, 0, "^" + n + "G.TIC"},
                      {20, 0, "^" + n + "H.TIC"}});
  // A fresh attach of the same file for another node. One old record dying must not take G.TIC
  // with it, since a file in NEW goes only once nothing names it.
  WriteList(Node(51), {"^" + n + "G.TIC"});
  WriteBase(Base(Node(51)), {{1, 0, "^" + n + "G.TIC"}});
  // An attach still waiting in NETMAIL names a file no base record knows yet.
  WriteMessage(tree, "3.MSG", AttachHeader("Allfix", "C:\\FIDO\\NEW\\F.TIC", Node(50)),
               std::string(1, '\0'));

  EXPECT_EQ(Kill(), 0);
  // The file with the long name stays although nothing attaches it: the deletion passes over names
  // that are not 8.3.
  EXPECT_EQ(tree.List(kNew),
            (Names{"A.ZIP", "D.ZIP", "E.ZIP", "F.TIC", "G.TIC", "Not an 8.3 name.zip"}));
  EXPECT_EQ(Count("# ##:##:##  Delete not attached file B.ZIP\r\n"), 1u);
  EXPECT_EQ(Count("# ##:##:##  Delete not attached file C.ZIP\r\n"), 1u);
  EXPECT_EQ(Count("# ##:##:##  Delete not attached file H.TIC\r\n"), 1u);
  EXPECT_EQ(Count("Delete not attached file "), 3u);
  EXPECT_NE(tree.host.console.find("Delete not attached file B.ZIP\n"), std::string::npos);
  // The counters differ because they count different things. The files are B.ZIP, C.ZIP and H.TIC;
  // the attaches are the two old ones of node 5, and G.TIC lost a record but not its file.
  EXPECT_EQ(ReportLine("Files:"), "Moved:0     Killed:3     Attach killed:2     Touched:0");
  EXPECT_FALSE(tree.Exists(std::string(kTmp) + "passlist.zlt"));
}

// A line no base records (the operator's, another program's, one a lost base left) still
// wants its file: the mailer would send nothing for it.
TEST_F(KillScenarioTest, ANewFileThatAListNamesIsNoFileThatNothingAttaches) {
  tree.WriteConfig("KEEP_FILES 10\r\nNODE 2:5020/7 C:\\OWN7\r\n");
  const std::string n = kNew;
  for (const char* name : {"LISTED.ZIP", "OWN.ZIP", "RECORDED.ZIP", "LOOSE.ZIP"}) {
    tree.Write(n + name, name);
  }
  // No base is written for node 5 or node 7, so only the lists speak for LISTED.ZIP and OWN.ZIP.
  // Node 7 also has its box outside the usual directory, which checks that such lists are read as
  // well. LOOSE.ZIP is the one file left for deletion.
  WriteList(Node(5), {n + "LISTED.ZIP"});
  tree.Write("C:\\OWN7\\TOBESENT.$$$", "^" + n + "OWN.ZIP\r\n");
  WriteList(Node(6), {n + "RECORDED.ZIP"});
  WriteBase(Base(Node(6)), {{1, 0, n + "RECORDED.ZIP"}});

  EXPECT_EQ(Kill(), 0);
  EXPECT_EQ(tree.List(kNew), (Names{"LISTED.ZIP", "OWN.ZIP", "RECORDED.ZIP"}));
  EXPECT_EQ(Count("Delete not attached file "), 1u);
  EXPECT_EQ(tree.Read(Box(Node(5)) + "TOBESENT.$$$"), n + "LISTED.ZIP\r\n");
}

// Three downlinks with fresh, old and sent attaches, in boxes and in NEW, and a NEW file that
// nothing names.
void ThreeDownlinks(NodeTree& tree) {
  tree.WriteConfig("KEEP_FILES 10\r\nMESSAGE ALWAYS\r\n");
  const std::string n = kNew;
  const std::string a = Box(Node(81)) + "ZELT\\A.ZIP", old = Box(Node(81)) + "ZELT\\OLD.ZIP";
  const std::string sent = Box(Node(82)) + "ZELT\\SENT.ZIP";
  for (const std::string& file : {a, old, sent, n + "N1.ZIP", n + "N2.ZIP", n + "N3.ZIP",
                                  n + "ORPHAN.ZIP", std::string("C:\\FILES\\F.TIC")}) {
    tree.Write(file, file);
  }
  // The three nodes give the numbers quoted in the messages of the test below: three boxes, three
  // bases, and three files of NEW that the bases name, N1.ZIP to N3.ZIP. A node or a named NEW
  // file added here changes those texts. SENT.ZIP has a record but no line, so it counts as sent.
  WriteListIn(tree, Node(81), {"^" + a, n + "N1.ZIP", "^" + old});
  WriteBaseIn(tree, Base(Node(81)), {{1, 0, "^" + a}, {1, 0, n + "N1.ZIP"}, {20, 0, "^" + old}});
  WriteListIn(tree, Node(82), {n + "N2.ZIP"});
  WriteBaseIn(tree, Base(Node(82)), {{1, 0, n + "N2.ZIP"}, {2, 0, "^" + sent}});
  WriteListIn(tree, Node(83), {n + "N3.ZIP", "C:\\FILES\\F.TIC"});
  WriteBaseIn(tree, Base(Node(83)), {{1, 0, n + "N3.ZIP"}, {30, 0, "C:\\FILES\\F.TIC"}});
}

// Every file of the tree but the log, with its bytes, and every directory.
std::map<std::string, std::string> TreeFiles(const NodeTree& tree) {
  // Looks at the C: drive only. The log is left out because every run adds to it. Directories are
  // entered with a trailing backslash and no bytes, so one that is made or removed shows up as a
  // difference even when it is empty.
  const sweep::Snapshot snapshot = sweep::TakeSnapshot(tree.root + "/c");
  std::map<std::string, std::string> files;
  for (const auto& [key, file] : snapshot.files) {
    if (key != kLogFile) files[key] = file.bytes;
  }
  for (const std::string& directory : snapshot.directories) files[directory + "\\"] = "";
  return files;
}

// A drive that did not mount leaves its mount point an empty directory. Whichever of
// FILEBOXES, BASE and NEW it held, -KILL changes nothing and says why; with the real one
// back, the run does all a run with it there does.
TEST(KillStorageTest, AnEmptyDirectoryInPlaceOfTheRealOneChangesNothing) {
  // The directories of a case are emptied together, as if they shared a drive. The line is what
  // follows "Nothing killed: " in the log and on the console.
  const struct {
    std::vector<const char*> directories;
    std::string line;
  } cases[] = {
      {{"C:\\FIDO\\BOXES"},
       "C:\\FIDO\\BOXES\\ holds none of the 3 boxes that the bases name: is its drive mounted?"},
      {{"C:\\FIDO\\BASE"},
       "C:\\FIDO\\BASE\\ holds none of the bases of the 3 boxes whose lists name our files: is its "
       "drive mounted?"},
      {{"C:\\FIDO\\NEW"},
       "C:\\FIDO\\NEW\\ holds none of the 3 files that the bases name: is its drive mounted?"},
      // Bases and boxes on one drive that did not mount: nothing is left to name NEW's files.
      {{"C:\\FIDO\\BOXES", "C:\\FIDO\\BASE"},
       "C:\\FIDO\\BASE\\ holds no base and C:\\FIDO\\BOXES\\ no box, but C:\\FIDO\\NEW\\ holds "
       "files: is their drive mounted?"},
  };
  // A run with everything in place gives the end that the later runs are compared with. The two
  // checks on it make sure that it really killed an old attach and an orphan; otherwise equal
  // trees would prove little.
  NodeTree control;
  ThreeDownlinks(control);
  ASSERT_EQ(control.Run({"-KILL"}), 0);
  const auto killed = TreeFiles(control);
  ASSERT_FALSE(control.Exists(Box(Node(81)) + "ZELT\\OLD.ZIP"));
  ASSERT_FALSE(control.Exists(std::string(kNew) + "ORPHAN.ZIP"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    NodeTree tree;
    ThreeDownlinks(tree);
    const auto before = TreeFiles(tree);
    for (const char* directory : c.directories) {
      const std::filesystem::path real = tree.HostPath(directory);
      // The real directory is set aside under another name and an empty one takes its place. Both
      // lie inside the tree, so they have to be swapped back before the tree is compared again.
      std::filesystem::rename(real, real.string() + ".away");
      std::filesystem::create_directory(real);
    }

    EXPECT_EQ(tree.Run({"-KILL"}), 0);
    for (const char* directory : c.directories) {
      const std::filesystem::path real = tree.HostPath(directory);
      std::filesystem::remove(real);
      std::filesystem::rename(real.string() + ".away", real);
    }
    EXPECT_EQ(TreeFiles(tree), before);
    const std::string line = "Nothing killed: " + c.line;
    EXPECT_EQ(Occurrences(tree.LogText(), "# ##:##:##  " + line + "\r\n"), 1u) << tree.LogText();
    EXPECT_EQ(Occurrences(tree.LogText(), "Nothing killed"), 1u);
    EXPECT_EQ(Occurrences(tree.host.console, line + "\n"), 1u);

    // The same tree once more, now with its directories back. The end must equal the control byte
    // for byte, so the refused run may not have left anything that changes a later one.
    EXPECT_EQ(tree.Run({"-KILL"}), 0);
    EXPECT_EQ(TreeFiles(tree), killed);
  }
}

// What -KILL has deleted when it ends stands through a power cut that takes the directories
// back to their last flush: the NEW file it reported, the base whose list went, the box packet
// whose letters all grew old.
TEST(KillPowerCutTest, TheDeletionsOfARunThatEndedStand) {
  // Used for both trees, because the step at which the power is cut is counted on one and applied
  // to the other. The two must be built alike, or the number would point to a different moment.
  const auto build = [](NodeTree& tree) {
    tree.WriteConfig("KEEP_FILES 10\r\n");
    tree.Write(std::string(kNew) + "ORPHAN.ZIP", "orphan");
    // A box without a list, so the run deletes its base. Node 8 below has a list that names only
    // its packet, whose one letter is 21 days old, so packet and line both go.
    tree.MakeDir(Box(Node(9)));
    WriteBaseIn(tree, Base(Node(9)), {{1, 0, "C:\\FILES\\SENT.ZIP"}});
    WriteListIn(tree, Node(8), {"^" + Box(Node(8)) + "58ZELT58.PKT"});
    WriteBaseIn(tree, Base(Node(8)), {});
    auto ctx = tree.Context();
    PackedMessage m;
    m.dest = Node(8);
    m.dateTime = "01 Dec 26  10:00:00";
    m.subject = "Old";
    EXPECT_EQ(AppendToPacket(*ctx, Box(Node(8)) + "58zelt58.pkt", m, StringTextSource("Old\r")), 0);
    tree.host.Close(ctx->logHandle);
  };
  NodeTree clean;
  build(clean);
  // Counting starts after the tree is built, so the steps are those of the -KILL run alone and
  // their number is that of its last step.
  clean.host.keepSteps = true;
  clean.host.CountFromHere();
  ASSERT_EQ(clean.Run({"-KILL"}), 0);
  ASSERT_FALSE(clean.Exists(std::string(kNew) + "ORPHAN.ZIP"));

  NodeTree tree;
  build(tree);
  // At the run's last step, once all is done.
  tree.host.Arm({HostFault::kPowerCut, static_cast<int64_t>(clean.host.steps().size()),
                 dos_error::kGeneralFailure, false, false});
  tree.Run({"-KILL"});
  // If the run on this tree ended before that step, the fault would not have fired and the checks
  // below would look at a tree that never lost power.
  ASSERT_TRUE(tree.host.FaultFired());
  // A deletion whose directory was not flushed afterwards would be undone here, and the file would
  // be back.
  tree.host.CutPower();
  EXPECT_FALSE(tree.Exists(std::string(kNew) + "ORPHAN.ZIP"));
  EXPECT_FALSE(tree.Exists(Base(Node(9))));
  EXPECT_FALSE(tree.Exists(Box(Node(8)) + "58zelt58.pkt"));
}

TEST_F(KillScenarioTest, ABaseFileThatCannotBeOpenedKeepsEveryNewFile) {
  tree.WriteConfig("KEEP_FILES 10\r\n");
  const std::string n = kNew;
  tree.Write(n + "A.ZIP", "a");
  tree.Write(n + "B.ZIP", "b");
  WriteList(Node(60), {n + "A.ZIP"});
  WriteBase(Base(Node(60)), {{1, 0, n + "A.ZIP"}});
  WriteList(Node(61), {n + "B.ZIP"});
  WriteBase(Base(Node(61)), {{1, 0, n + "B.ZIP"}});
  // Only the base of node 61 is refused; that of node 60 reads well. One unread base is enough to
  // keep all of NEW, since its records could name any file there.
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, BoxName(Node(61)));

  EXPECT_EQ(Kill(), 0);
  EXPECT_EQ(tree.List(kNew), (Names{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(Count("# ##:##:##  Not attached files kept: can't open C:\\FIDO\\BASE\\" +
                  BoxName(Node(61)) + "\r\n"),
            1u);
  EXPECT_FALSE(tree.Exists(std::string(kTmp) + "passlist.zlt"));
}

TEST_F(KillScenarioTest, TheRealPeerReadsTheNotice) {
  // The test needs the real crashmail program and is skipped, not failed, where it is not
  // installed.
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  tree.WriteConfig("KEEP_FILES 5\r\nNODE 2:5020/70 -ALWAYS\r\n");
  const FidoAddress a = Node(70);
  const std::string entry = "^" + Box(a) + "ZELT\\FILE.ZIP";
  WriteList(a, {entry});
  WriteBase(Base(a), {{9, 0, entry}});
  ASSERT_EQ(Kill(), 0);
  const std::string notice = tree.Read(Box(a) + "zeltkill.pkt");
  ASSERT_FALSE(notice.empty());

  crashmail::Peer peer("2:5020/70");
  const auto tossed = peer.TossPacket(notice);
  ASSERT_EQ(tossed.size(), 1u) << peer.output;
  const std::string& bytes = tossed[0].bytes;
  // Stops the test before the header is decoded from these bytes, as the decoder gets a bare
  // pointer and no length, and the text is cut off just behind the header.
  ASSERT_GT(bytes.size(), kMsgHeaderSize);
  const MsgHeader h = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(h.fromUserName, "ZELT");
  EXPECT_EQ(h.toUserName, "SysOp");
  EXPECT_EQ(h.subject, "ZELT reporting");
  EXPECT_EQ(h.origNet, 5020);
  EXPECT_EQ(h.origNode, 52);
  EXPECT_EQ(h.destNode, 70);
  const std::string text = bytes.substr(kMsgHeaderSize);
  EXPECT_NE(text.find(KillNoticeText(entry)), std::string::npos) << text;
}

// ADDRESS 2:5030/777 with an AKA in fsxNet: a downlink there gets its notice from 21:4/177, and
// its own crashmail, knowing only its own address, files it under both right addresses.
TEST_F(KillScenarioTest, ANoticeForADownlinkInTheOtherNetworkIsTossedThere) {
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  tree.WriteConfig(
      "ADDRESS 2:5030/777\r\nAKA 21:4/177 2:5020/1234.77\r\nKEEP_FILES 5\r\n"
      "NODE 21:4/200 -ALWAYS\r\nNODE 21:4/201 -ALWAYS\r\n");
  const FidoAddress fresh{21, 4, 200, 0}, older{21, 4, 201, 0};
  const FidoAddress ours{21, 4, 177, 0};
  // 21:4/201 has a notice packet of an earlier version: its header from ADDRESS, no INTL.
  {
    auto ctx = tree.Context();
    // The box is made by hand because its list is written only further down, after the packet.
    tree.MakeDir(Box(older));
    PackedMessage old;
    // The packet header is made from the first message put in, so this origin gives the packet
    // zone 2. That zone decides below where the old notice is filed.
    old.orig = {2, 5030, 777, 0};
    old.dest = older;
    old.attribute = 0x0181;
    old.dateTime = "21 Dec 26  04:30:00";
    old.toUserName = "SysOp";
    old.fromUserName = "ZELT";
    old.subject = "ZELT reporting";
    ASSERT_EQ(
        AppendToPacket(*ctx, Box(older) + "zeltkill.pkt", old, StringTextSource("Old notice\r")),
        0);
  }
  // Both nodes lose an attach 9 days old against a keep time of 5. For the first the notice starts
  // a new packet; for the second it is appended to the one made above.
  for (const FidoAddress& a : {fresh, older}) {
    const std::string entry = "^" + Box(a) + "ZELT\\FILE.ZIP";
    WriteList(a, {entry});
    WriteBase(Base(a), {{9, 0, entry}});
  }
  ASSERT_EQ(Kill(), 0);

  crashmail::Peer downlink("21:4/200");
  auto tossed = downlink.TossPacket(tree.Read(Box(fresh) + "zeltkill.pkt"));
  ASSERT_EQ(tossed.size(), 1u) << downlink.output;
  EXPECT_TRUE(downlink.Bad().empty()) << downlink.output;
  MsgHeader h = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(tossed[0].bytes.data()));
  EXPECT_EQ(h.fromUserName, "ZELT");
  // The notice comes from the AKA in the downlink's own zone, not from ADDRESS. With 2:5030/777 as
  // its origin this check would fail.
  EXPECT_EQ(h.Orig(), ours);
  EXPECT_EQ(h.Dest(), fresh);
  EXPECT_NE(tossed[0].bytes.find(KillNoticeText("^" + Box(fresh) + "ZELT\\FILE.ZIP")),
            std::string::npos);

  // The earlier packet keeps its header and its old notice, which the tosser, finding no INTL,
  // files under zone 2, the packet origin's; the notice appended to it carries INTL and is
  // filed right.
  crashmail::Peer olderDownlink("21:4/201");
  tossed = olderDownlink.TossPacket(tree.Read(Box(older) + "zeltkill.pkt"));
  // The old notice first, then the new one: the append keeps the order, and the checks below rely
  // on it.
  ASSERT_EQ(tossed.size(), 2u) << olderDownlink.output;
  h = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(tossed[0].bytes.data()));
  EXPECT_EQ(h.Orig(), (FidoAddress{2, 5030, 777, 0}));
  EXPECT_EQ(h.Dest(), (FidoAddress{2, 4, 201, 0}));
  EXPECT_NE(tossed[0].bytes.find("Old notice\r"), std::string::npos);
  h = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(tossed[1].bytes.data()));
  EXPECT_EQ(h.Orig(), ours);
  EXPECT_EQ(h.Dest(), older);
  EXPECT_NE(tossed[1].bytes.find(KillNoticeText("^" + Box(older) + "ZELT\\FILE.ZIP")),
            std::string::npos);
}

}  // namespace
}  // namespace zelt
