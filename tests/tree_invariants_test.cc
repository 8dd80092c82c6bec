// The checker must see every kind of damage it is there for, from bytes written out here.
#include "tree_invariants.h"

#include <gtest/gtest.h>

namespace zelt::sweep {
namespace {

// A 58-byte header (its numbers do not matter to the reader), one packed message from
// "Ivan" to "Sysop" about "Hi" with the text "T\r", then the end marker.
std::string WorkedPacket() {
  std::string bytes(58, '\0');
  bytes[18] = 2;  // packet type
  std::string message = {2, 0, 1, 0, 52, 0, '\x9c', '\x13', '\x9c', '\x13', 0, 0, 0, 0};
  // 19 characters and a NUL fill the date field and bring the message to 34 bytes.
  message += std::string("22 Dec 26  12:00:00") + '\0';
  // The length is given because the literal holds NULs; without it the string would end after
  // "Sysop". The four texts take 6 + 5 + 3 + 3 = 17 bytes.
  message += std::string("Sysop\0Ivan\0Hi\0T\r\0", 17);
  return bytes + message + std::string(2, '\0');
}

TEST(TreeInvariants, PacketReaderFollowsTheLayout) {
  const std::string whole = WorkedPacket();
  // The cuts below count on this layout: the message starts at 58, its text at 106 and the end
  // marker at 109.
  ASSERT_EQ(whole.size(), 58u + 34u + 17u + 2u);
  PacketRead read = ReadPacket(whole);
  EXPECT_TRUE(read.whole) << read.problem;
  ASSERT_EQ(read.texts, std::vector<std::string>{"T\r"});
  EXPECT_EQ(read.messages[0].size(), 34u + 17u);

  // One byte less leaves half an end marker. Four bytes less take the marker, the NUL and the CR,
  // so the text has no end. With a second message joined on there, the text runs on to "T\x02" and
  // the reader then meets type 1 at 109.
  const struct {
    const char* what;
    std::string bytes;
  } broken[] = {
      {"empty", ""},
      {"end marker cut", whole.substr(0, whole.size() - 1)},
      {"text cut", whole.substr(0, whole.size() - 4)},
      {"appended behind a cut", whole.substr(0, whole.size() - 4) + whole.substr(58)},
      {"bytes after the end marker", whole + "x"},
      {"unknown message type", whole.substr(0, 58) + std::string("\x07\x00", 2) + whole.substr(60)},
  };
  for (const auto& b : broken) {
    EXPECT_FALSE(ReadPacket(b.bytes).whole) << b.what;
  }
}

// Builds a snapshot the way TakeSnapshot does, with the key in upper case and the path as given,
// but leaves the directories empty.
Snapshot Tree(const std::map<std::string, std::string>& files) {
  Snapshot tree;
  for (const auto& [path, bytes] : files) {
    std::string key = path;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tree.files[key] = {path, bytes};
  }
  return tree;
}

// 160 bytes: day, kind 0, entry.
std::string Record(int32_t day, const std::string& entry) {
  std::string bytes(160, '\0');
  // Stores the day lowest byte first, the order in which ReadBase takes it.
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(day >> (8 * i));
  // Takes out as many bytes as it puts in, so the record stays at 160 as long as the entry fits
  // its 150. The NULs left behind the entry end it.
  bytes.replace(10, entry.size(), entry);
  return bytes;
}

// The file name is in lower case, so the checker knows it for a list only by its upper-case key.
const std::string kList = "C:\\FIDO\\BOXES\\024SS001.00\\tobesent.$$$";
const std::string kBase = "C:\\FIDO\\BASE\\024SS001.00";
const std::string kInBox = "C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.ZIP";
const std::string kOld = "C:\\FIDO\\OUT\\A.ZIP";
const std::string kMessage = "C:\\FIDO\\NETMAIL\\1.MSG";

// The filler has the length of a stored header, so StoredText gives back just the text.
std::string Stored(const std::string& text) {
  return std::string(190, 'h') + text;
}

TEST(TreeInvariants, EachDamageIsNamed) {
  Promises promises;
  promises.attaches.push_back({"<a>", kOld, "Letter", kList, kBase});
  promises.letters.push_back({{"T\r"}, "", ""});  // packed: the worked packet's text
  promises.messageTexts = {"Letter\r"};
  // No stored message holds "Letter" here, so the attached file rests on its list line and its
  // live record together. Taking away either one must be noticed.
  const std::map<std::string, std::string> sound = {
      {kInBox, "<a>"},
      {kList, "^" + kInBox + "\r\n"},
      {kBase, Record(17146, "^" + kInBox)},
      {"C:\\FIDO\\BOXES\\024SS001.00\\58zelt58.pkt", WorkedPacket()},
  };
  const Snapshot start = Tree({{kOld, "<a>"}, {kMessage, Stored("Letter\r")}});
  ASSERT_TRUE(CheckTree(Tree(sound), start, promises).empty());
  // Still at the old place with its message is sound too.
  ASSERT_TRUE(CheckTree(Tree({{kOld, "<a>"},
                              {kMessage, Stored("Letter\r")},
                              {"C:\\FIDO\\BOXES\\024SS001.00\\58zelt58.pkt", WorkedPacket()}}),
                        start, promises)
                  .empty());

  const struct {
    std::string invariant;
    std::string path;
    std::string bytes;  // replaces the sound tree's file; empty removes it
  } cases[] = {
      {"attached file not sound", kList, ""},
      {"attached file not sound", kBase, Record(0, "^" + kInBox)},
      {"attached file not sound", kInBox, ""},
      {"letter lost", "C:\\FIDO\\BOXES\\024SS001.00\\58zelt58.pkt", ""},
      {"packet does not parse", "C:\\FIDO\\BOXES\\024SS001.00\\58zelt58.pkt",
       WorkedPacket().substr(0, 100)},
      {"list line twice", kList, "^" + kInBox + "\r\n^" + kInBox + "\r\n"},
      {"list not whole lines", kList, "^" + kInBox + "\r\nC:\\X"},
      {"list not whole lines", kList, "^" + kInBox + "\nC:\\X\r\n"},
      {"base not whole records", kBase, Record(17146, "^" + kInBox) + "x"},
      {"message cut", kMessage, Stored("Lett")},
      {"message cut", kMessage, std::string(100, 'h')},
      {"message mixed", kMessage, Stored("Other\r")},
  };
  for (const auto& c : cases) {
    auto files = sound;
    if (c.bytes.empty()) {
      files.erase(c.path);
    } else {
      files[c.path] = c.bytes;
    }
    std::vector<std::string> found;
    for (const Breach& b : CheckTree(Tree(files), start, promises)) found.push_back(b.invariant);
    // Looks for the named breach among others, since one damage can break several rules: the
    // packet cut to 100 bytes also loses its letter.
    EXPECT_NE(std::find(found.begin(), found.end(), c.invariant), found.end())
        << c.invariant << " for " << c.path;
  }
  // A file a list line names, there before and gone now.
  auto files = sound;
  // The old path is in the start tree and not in this one. The attached bytes are still sound in
  // the box, so this line must give one breach and no more.
  files[kList] += kOld + "\r\n";
  std::vector<Breach> breaches = CheckTree(Tree(files), start, promises);
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_EQ(breaches[0].invariant, "listed file deleted");
}

TEST(TreeInvariants, EndStatesMatchButForOrderDatesAndNumbers) {
  const std::string a = "^" + kInBox + "\r\n", b = "C:\\FILES\\B.ZIP\r\n";
  std::string reply = std::string(190, 'h') + "\x01MSGID: 2:5020/52 0001\rText\r";
  std::string later = reply;
  // The date and the MSGID serial are the parts of a stored message that Normal takes out, so
  // these two replies have to compare equal.
  later.replace(144, 19, "23 Dec 26  01:02:03");
  later.replace(later.find("0001"), 4, "0002");
  const Snapshot clean =
      Tree({{kList, a + b}, {"C:\\FIDO\\NETMAIL\\1.MSG", reply}, {"C:\\FIDO\\ZELT.LOG", "one"}});
  EXPECT_TRUE(CompareEndStates(Tree({{kList, b + a},
                                     {"C:\\FIDO\\NETMAIL\\7.MSG", later},
                                     {"C:\\FIDO\\ZELT.LOG", "two"}}),
                               clean)
                  .empty());
  // The log is absent here too, but it is not compared; the doubled line is what must be noticed.
  EXPECT_FALSE(
      CompareEndStates(Tree({{kList, a + b + b}, {"C:\\FIDO\\NETMAIL\\7.MSG", later}}), clean)
          .empty());
  // The list is the same and the reply is gone: no stored message stands against one.
  EXPECT_FALSE(CompareEndStates(Tree({{kList, a + b}}), clean).empty());
}

// binkd's flow file names host paths under the tree's drive, one a line ended by LF.
TEST(TreeInvariants, FlowFilesAreReadAsBinkdReadsThem) {
  const std::string flow = "C:\\FIDO\\outbound\\139c0001.flo";
  const std::string packet = "C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\58zelt58.pkt";
  const std::string a = "/n/c/FIDO/BOXES/024SS001.00/ZELT/A.ZIP";
  const std::string pkt = "/n/c/FIDO/BOXES/024SS001.00/ZELT/58zelt58.pkt";
  Promises promises;
  promises.flowQueue = true;
  promises.attaches.push_back({"<a>", kOld, "Letter", flow, kBase});
  promises.letters.push_back({{"T\r"}, "", ""});
  promises.messageTexts = {"Letter\r"};
  const std::map<std::string, std::string> sound = {
      {kInBox, "<a>"},
      {flow, "^" + pkt + "\n^" + a + "\n/var/spool/ftn/out/0000ffff.mo0\n~" + a + "\n~" + a + "\n"},
      {kBase, Record(17146, "^" + kInBox)},
      {packet, WorkedPacket()},
  };
  auto tree = [](const std::map<std::string, std::string>& files, const std::string& root) {
    Snapshot t = Tree(files);
    t.root = root;
    return t;
  };
  const Snapshot start = Tree({{kOld, "<a>"}, {kMessage, Stored("Letter\r")}});
  ASSERT_TRUE(CheckTree(tree(sound, "/n/c"), start, promises).empty());

  const struct {
    std::string invariant;
    std::string flowBytes;  // empty: no flow file
  } cases[] = {
      // Sent: the line binkd marked names nothing that waits.
      {"attached file not sound", "^" + pkt + "\n~" + a + "\n"},
      {"attached file not sound", ""},
      // The packet a flow file does not name is never sent.
      {"letter lost", "^" + a + "\n"},
      {"list line twice", "^" + pkt + "\n^" + a + "\n^" + a + "\n"},
      {"list not whole lines", "^" + pkt + "\r\n^" + a + "\n"},
      {"list not whole lines", "^" + pkt + "\n^" + a},
  };
  for (const auto& c : cases) {
    auto files = sound;
    if (c.flowBytes.empty()) {
      files.erase(flow);
    } else {
      files[flow] = c.flowBytes;
    }
    std::vector<std::string> found;
    for (const Breach& b : CheckTree(tree(files, "/n/c"), start, promises)) {
      found.push_back(b.invariant);
    }
    EXPECT_NE(std::find(found.begin(), found.end(), c.invariant), found.end())
        << c.invariant << " for " << c.flowBytes;
  }
  // Another tree's flow file: the same lines under its own directory.
  auto moved = sound;
  std::string& text = moved[flow];
  for (size_t at = text.find("/n/c/"); at != std::string::npos; at = text.find("/n/c/", at + 10)) {
    text.replace(at, 5, "/m/tree/c/");
  }
  EXPECT_TRUE(CompareEndStates(tree(moved, "/m/tree/c"), tree(sound, "/n/c")).empty());
  // The other tree naming its files under the first one's directory is not the same.
  EXPECT_FALSE(CompareEndStates(tree(sound, "/m/tree/c"), tree(sound, "/n/c")).empty());
}

TEST(TreeInvariants, OnlyBusyMarksOfZeltLeftBehindCount) {
  const std::string mark = "C:\\FIDO\\outbound\\139c0001.bsy";
  const Snapshot start = Tree({{"C:\\FIDO\\outbound\\139c0002.bsy", "999 ZELT"}});
  EXPECT_EQ(LeftBusyMarks(Tree({{mark, "4242 ZELT"}}), start).size(), 1u);
  EXPECT_EQ(
      LeftBusyMarks(Tree({{"C:\\FIDO\\outbound\\139c0001.pnt\\00000003.bsy", "7 ZELT\n"}}), start)
          .size(),
      1u);
  // binkd's own, and one of ZELT's that stood before the run as it stands now.
  EXPECT_TRUE(
      LeftBusyMarks(Tree({{mark, "4242\n"}, {"C:\\FIDO\\outbound\\139c0001.csy", "4242"}}), start)
          .empty());
  EXPECT_TRUE(LeftBusyMarks(start, start).empty());
}

}  // namespace
}  // namespace zelt::sweep
