/*
 * Checks node list records first as plain bytes and then as files. A message header becomes a
 * fixed 250-byte record with its file names, a marker, the message name and the address, and
 * parsing must give the same parts back. The file tests share a fixture whose tree supplies the
 * context, the files and injected host errors. They follow records from a single append, through a
 * batch that holds later records until a limit or a flush, to the reader.
 */
#include "scan/node_list.h"

#include <gtest/gtest.h>

#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};

NodeListBytes RecordText(const std::string& text) {
  NodeListBytes bytes{};
  for (size_t i = 0; i < text.size() && i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(text[i]);
  }
  return bytes;
}

TEST(NodeListRecordTest, BuildsTheTextAndPadsItWithNul) {
  // The lower-case first path must come out in upper case, the hold attribute must put H behind
  // the A, and point 5 must show in the address.
  MsgHeader header = AttachHeader("Robot", "c:\\fido\\out\\0000ffff.mo0 C:\\B.ZIP", {2, 5020, 1, 5},
                                  kAttrHoldForPickup);
  const NodeListBytes bytes = BuildNodeListRecord(header, kNodeListArcmail, "17.MSG");
  const std::string text = "C:\\FIDO\\OUT\\0000FFFF.MO0 C:\\B.ZIP ;AH 17.MSG 2:5020/1.5";
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            text + std::string(kNodeListRecordSize - text.size(), '\0'));

  // Without the hold attribute a space fills the place of the H, and point 0 is left out of the
  // address.
  header = AttachHeader("Robot", "C:\\A.ZIP", kNode1);
  const NodeListBytes plain = BuildNodeListRecord(header, kNodeListFile, "3.MSG");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data())),
            "C:\\A.ZIP ;F  3.MSG 2:5020/1");
}

// Names are split at runs of spaces, so leading, repeated and trailing ones give no empty names. A
// record with nothing before its marker still parses, with an empty list.
TEST(NodeListRecordTest, ReadsBackFromTheMarkerWhateverTheSubjectHolds) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    char kind;
    bool hold;
    std::string message, address;
  } cases[] = {
      {"C:\\A.ZIP ;F  1.MSG 2:5020/1", {"C:\\A.ZIP"}, 'F', false, "1.MSG", "2:5020/1"},
      {"C:\\A.ZIP C:\\B.ZIP ;AH 22.MSG 2:5020/1.5",
       {"C:\\A.ZIP", "C:\\B.ZIP"},
       'A',
       true,
       "22.MSG",
       "2:5020/1.5"},
      {"C:\\A C:\\B C:\\C ;F  3.MSG 2:50/1",
       {"C:\\A", "C:\\B", "C:\\C"},
       'F',
       false,
       "3.MSG",
       "2:50/1"},
      {"  C:\\A    C:\\B   ;FH 4.MSG 1:1/1", {"C:\\A", "C:\\B"}, 'F', true, "4.MSG", "1:1/1"},
      // A subject that itself looks like a marker does not move the real one.
      {"C:\\X ;A  Y ;F  5.MSG 2:5020/1", {"C:\\X", ";A", "Y"}, 'F', false, "5.MSG", "2:5020/1"},
      {" ;F  6.MSG 2:5020/1", {}, 'F', false, "6.MSG", "2:5020/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NodeListRecord record;
    ASSERT_TRUE(ParseNodeListRecord(RecordText(c.text).data(), record));
    EXPECT_EQ(record.names, c.names);
    EXPECT_EQ(record.kind, c.kind);
    EXPECT_EQ(record.hold, c.hold);
    EXPECT_EQ(record.message, c.message);
    EXPECT_EQ(record.address, c.address);
  }
}

TEST(NodeListRecordTest, FullSubjectWithoutNulRoundTrips) {
  const std::string subject = "C:\\" + std::string(60, 'D') + "\\FILE.ZIP";
  ASSERT_EQ(subject.size(), 72u);
  MsgHeader header = AttachHeader("Robot", subject, kNode1);
  // Through the encoder, so the subject field is full and has no NUL.
  const auto raw = EncodeMsgHeader(header);
  header = DecodeMsgHeader(raw.data());
  NodeListRecord record;
  // The name must end after 72 characters although no NUL ends it there; reading on would pull in
  // what follows the subject.
  ASSERT_TRUE(ParseNodeListRecord(BuildNodeListRecord(header, 0, "9.MSG").data(), record));
  EXPECT_EQ(record.names, std::vector<std::string>{subject});
  EXPECT_EQ(record.NamesText(), subject);
  EXPECT_EQ(record.address, "2:5020/1");
}

TEST(NodeListRecordTest, RefusesRecordsWithoutASureDestination) {
  // Each text spoils one part: nothing at all, no marker, no address, the unknown kind X, an
  // address without zone and net, a message name with a directory, one with a drive, and a word
  // after the address.
  for (const char* text : {"", "C:\\A.ZIP", "C:\\A.ZIP ;F  1.MSG", "C:\\A.ZIP ;X  1.MSG 2:5020/1",
                           "C:\\A.ZIP ;F  1.MSG 5020", "C:\\A.ZIP ;F  ..\\X.MSG 2:5020/1",
                           "C:\\A.ZIP ;F  C:X.MSG 2:5020/1", "C:\\A.ZIP ;F  1.MSG 2:5020/1 X"}) {
    SCOPED_TRACE(text);
    NodeListRecord record;
    EXPECT_FALSE(ParseNodeListRecord(RecordText(text).data(), record));
  }
}

class NodeListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    ctx = tree.Context();
  }
  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(NodeListFileTest, ListIsNamedByTheAddressCrc) {
  // The hex escape ends before K, which is no hex digit. The hash is not padded: 2:5020/2 gives
  // six digits where the others give eight, and point 5 gets a name of its own.
  EXPECT_EQ(NodeListName(kNode1), "993B4DFF.\x60KQ");
  EXPECT_EQ(NodeListName({2, 5020, 2, 0}), "321C45.\x60KQ");
  EXPECT_EQ(NodeListName({2, 5020, 1, 5}), "C6FD946B.\x60KQ");
}

TEST_F(NodeListFileTest, AppendsWholeRecordsAndOverwritesATornTail) {
  AddToNodeList(*ctx, AttachHeader("R", "C:\\A.ZIP", kNode1), 0, "1.MSG");
  const std::string path = std::string(kFlags) + "993B4DFF.\x60KQ";
  ASSERT_EQ(tree.Read(path).size(), 250u);
  // A torn append left 100 bytes; the next record takes their place.
  tree.Write(path, tree.Read(path) + std::string(100, 'X'));
  // The file is 350 bytes long here. The new record must start at 250, so that the file ends at
  // 500 and not at 600.
  AddToNodeList(*ctx, AttachHeader("R", "C:\\B.ZIP", kNode1), 1, "2.MSG");
  const std::string bytes = tree.Read(path);
  ASSERT_EQ(bytes.size(), 500u);
  EXPECT_EQ(bytes.substr(250, 23), "C:\\B.ZIP ;A  2.MSG 2:50");

  // An injected failure strikes one call: the first two appends return 0, the third succeeds, and
  // 750 bytes show that the failed ones added no record.
  tree.host.Fail(HostOp::kOpen, 5, "\x60KQ");
  const NodeListBytes record = BuildNodeListRecord(AttachHeader("R", "C:\\C", kNode1), 0, "3.MSG");
  EXPECT_EQ(AppendNodeListRecord(*ctx, 2, 5020, 1, 0, kFlags, record.data(), record.size()), 0);
  tree.host.Fail(HostOp::kWrite, 39, "\x60KQ");
  EXPECT_EQ(AppendNodeListRecord(*ctx, 2, 5020, 1, 0, kFlags, record.data(), record.size()), 0);
  EXPECT_EQ(AppendNodeListRecord(*ctx, 2, 5020, 1, 0, kFlags, record.data(), record.size()), 1);
  EXPECT_EQ(tree.Read(path).size(), 750u);
}

TEST_F(NodeListFileTest, ABatchWritesEachListsFirstRecordAtOnceAndTheRestInOneWrite) {
  const FidoAddress node2{2, 5020, 2, 0};
  const std::string list1 = std::string(kFlags) + NodeListName(kNode1);
  const std::string list2 = std::string(kFlags) + NodeListName(node2);
  NodeListBatch batch;
  std::set<std::string> unlisted;
  std::string expected1;
  for (int i = 0; i < 5; ++i) {
    const MsgHeader header = AttachHeader("R", "c:\\f" + std::to_string(i), kNode1);
    const std::string name = std::to_string(i) + ".MSG";
    AddToNodeList(*ctx, batch, header, kNodeListFile, name, unlisted);
    const NodeListBytes record = BuildNodeListRecord(header, kNodeListFile, name);
    expected1.append(record.begin(), record.end());
  }
  AddToNodeList(*ctx, batch, AttachHeader("R", "C:\\G", node2), kNodeListArcmail, "9.MSG",
                unlisted);
  // Each list stands, the station's flag, with its first record alone.
  EXPECT_EQ(tree.Read(list1), expected1.substr(0, 250));
  EXPECT_EQ(tree.Read(list2).size(), 250u);
  // Only the first list has records waiting, so the flush costs one write for its four and none
  // for the second list. A second flush finds nothing left.
  const int writes = tree.host.Calls(HostOp::kWrite);
  FlushNodeLists(*ctx, batch, unlisted);
  EXPECT_EQ(tree.host.Calls(HostOp::kWrite), writes + 1);
  EXPECT_EQ(tree.Read(list1), expected1);
  EXPECT_EQ(tree.Read(list2).size(), 250u);
  FlushNodeLists(*ctx, batch, unlisted);
  EXPECT_EQ(tree.host.Calls(HostOp::kWrite), writes + 1);
  EXPECT_TRUE(unlisted.empty());
  EXPECT_EQ(tree.LogText(), "");
}

TEST_F(NodeListFileTest, ABatchWritesWhenAListOrAllListsHoldEnoughWaiting) {
  NodeListBatch batch;
  std::set<std::string> unlisted;
  const auto add = [&](const FidoAddress& to, int count) {
    for (int i = 0; i < count; ++i) {
      AddToNodeList(*ctx, batch, AttachHeader("R", "C:\\F", to), 0, "1.MSG", unlisted);
    }
  };
  // 64 KiB of one list waiting is written then: 263 records behind the first.
  const std::string list1 = std::string(kFlags) + NodeListName(kNode1);
  // The first record goes out at once and 262 wait: 262 * 250 = 65500 bytes, 36 short of 65536.
  // The next one makes 65750 and sends them all, so the file then holds 264.
  add(kNode1, 263);
  EXPECT_EQ(tree.Read(list1).size(), 250u);
  add(kNode1, 1);
  EXPECT_EQ(tree.Read(list1).size(), 264 * 250u);
  // 1 MiB waiting in all lists together: 16 lists of 262 waiting records fall short of it by
  // 576 bytes, three more records reach it.
  for (int16_t node = 100; node < 116; ++node) add({2, 5020, node, 0}, 263);
  const std::string list100 = std::string(kFlags) + NodeListName({2, 5020, 100, 0});
  EXPECT_EQ(tree.Read(list100).size(), 250u);
  // Four are added because the first is written directly; the three that wait bring 1048000 to
  // 1048750 bytes, past 1048576. Two would stop at 1048500.
  add({2, 5020, 116, 0}, 4);
  EXPECT_EQ(tree.Read(list100).size(), 263 * 250u);
  EXPECT_EQ(tree.Read(std::string(kFlags) + NodeListName({2, 5020, 116, 0})).size(), 4 * 250u);
  EXPECT_EQ(batch.waiting, 0u);
  EXPECT_TRUE(unlisted.empty());
}

TEST_F(NodeListFileTest, ABatchWriteThatFailsLeavesAllItsRecordsUnlisted) {
  const std::string list = std::string(kFlags) + NodeListName(kNode1);
  NodeListBatch batch;
  std::set<std::string> unlisted;
  // The first record fails: the list is not there, so the next is written at once.
  tree.host.Fail(HostOp::kOpen, 5, "\x60KQ");
  AddToNodeList(*ctx, batch, AttachHeader("R", "c:\\a c:\\b", kNode1), 0, "1.MSG", unlisted);
  EXPECT_EQ(unlisted, (std::set<std::string>{"C:\\A", "C:\\B"}));
  AddToNodeList(*ctx, batch, AttachHeader("R", "C:\\C", kNode1), 0, "2.MSG", unlisted);
  EXPECT_EQ(tree.Read(list).size(), 250u);
  AddToNodeList(*ctx, batch, AttachHeader("R", "C:\\D C:\\E", kNode1), 0, "3.MSG", unlisted);
  AddToNodeList(*ctx, batch, AttachHeader("R", "C:\\F", kNode1), 0, "4.MSG", unlisted);
  // Both waiting records share one write, so this single failure loses them together. C:\C is on
  // disk already and must not appear among the unlisted.
  tree.host.Fail(HostOp::kWrite, 39, "\x60KQ");
  FlushNodeLists(*ctx, batch, unlisted);
  EXPECT_EQ(unlisted, (std::set<std::string>{"C:\\A", "C:\\B", "C:\\D", "C:\\E", "C:\\F"}));
  const std::string line = "# ##:##:##  Can't write node list 993B4DFF.\x60KQ! Error ";
  // One line per record, not per write or per file: the flush fails once yet logs 39 twice, for
  // 3.MSG and 4.MSG, while C:\D and C:\E share a line.
  EXPECT_EQ(tree.LogText(), line + "5\r\n" + line + "39\r\n" + line + "39\r\n");
  EXPECT_EQ(tree.Read(list).size(), 250u);
}

TEST_F(NodeListFileTest, ReaderHandsOutWholeRecordsAcrossBlocks) {
  std::string bytes;
  for (int i = 0; i < 130; ++i) {
    // The length is given because a record holds NULs, which would end a plain C string early. The
    // temporary array lives until the statement ends, after its bytes are copied.
    bytes += std::string(
        reinterpret_cast<const char*>(
            BuildNodeListRecord(AttachHeader("R", "C:\\F" + std::to_string(i), kNode1), 0, "1.MSG")
                .data()),
        250);
  }
  // The four bytes at the end are less than a record and must not be handed out, so the count
  // stays at 130.
  tree.Write(std::string(kFlags) + "L.\x60KQ", bytes + "torn");
  const int handle = tree.host.Open(std::string(kFlags) + "L.\x60KQ", OpenMode::kReadShared);
  ASSERT_GE(handle, 0);
  NodeListReader reader(*ctx, handle);
  const uint8_t* record = nullptr;
  int count = 0;
  while (reader.Next(record)) {
    NodeListRecord parsed;
    ASSERT_TRUE(ParseNodeListRecord(record, parsed));
    EXPECT_EQ(parsed.names.at(0), "C:\\F" + std::to_string(count));
    ++count;
  }
  tree.host.Close(handle);
  EXPECT_EQ(count, 130);
}

TEST_F(NodeListFileTest, NodeIsBusyWhileTheMailerHoldsAnyOtherFlagOfItsName) {
  struct Case {
    std::vector<std::string> flags;
    bool busy;
  } cases[] = {
      {{}, false},
      {{"993B4DFF.BSY"}, true},
      {{"993B4DFF"}, true},
      {{"993B4DFF.CSY", "ZELT.BSY"}, true},
      {{"993B4DF.BSY", "993B4DFFF.BSY", "321C45.BSY"}, false},
  };
  for (const Case& c : cases) {
    NodeTree local;
    local.WriteConfig("DEBUG\r\n");
    auto context = local.Context();
    // The node's own list is there in every case, so the first case shows that it does not count
    // as a flag. The last case has names a digit short, a digit long and of another node: the
    // whole name must match.
    local.Write(std::string(kFlags) + "993B4DFF.\x60KQ", "");
    for (const std::string& flag : c.flags) local.Write(std::string(kFlags) + flag, "");
    EXPECT_EQ(NodeBusy(*context, "993B4DFF.\x60KQ"), c.busy) << ::testing::PrintToString(c.flags);
    EXPECT_NE(local.LogText().find("Checking busy systems\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace zelt
