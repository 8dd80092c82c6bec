/*
 * Checks how the records of attach messages reach a station's list in FLAGS, both written directly
 * and through a batch. Each test runs on its own tree and context, feeds in headers from
 * AttachHeader, then compares the list's bytes, the count of host writes, the log and the unlisted
 * names. Sizes are counted in records of 250 bytes. Failures are armed on the host just before the
 * call meant to meet them, so the order of the lines within a test matters.
 */
#include "scan/node_list.h"

#include <gtest/gtest.h>

#include "fido/file_names.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "store/node_list_file.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};

class NodeListBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    ctx = tree.Context();
  }
  NodeTree tree;
  // Declared after the tree, so the context is destroyed first.
  std::unique_ptr<RunContext> ctx;
};
TEST_F(NodeListBatchTest, AppendsWholeRecordsAndOverwritesATornTail) {
  AddToNodeList(*ctx, AttachHeader("R", "C:\\A.ZIP", kNode1), 0, "1.MSG");
  // The name is spelt out here, while later tests ask NodeListName for it. The hex escape ends at
  // K, which is no hex digit, so the extension is a backtick, K and Q.
  const std::string path = std::string(kFlags) + "993B4DFF.\x60KQ";
  ASSERT_EQ(tree.Read(path).size(), 250u);
  // A torn append left 100 bytes; the next record takes their place.
  tree.Write(path, tree.Read(path) + std::string(100, 'X'));
  AddToNodeList(*ctx, AttachHeader("R", "C:\\B.ZIP", kNode1), 1, "2.MSG");
  const std::string bytes = tree.Read(path);
  // 350 bytes stood before the append. The new record starts at 250, the last whole record's end,
  // and covers the 100 torn bytes, giving 500 rather than 600.
  ASSERT_EQ(bytes.size(), 500u);
  EXPECT_EQ(bytes.substr(250, 23), "C:\\B.ZIP ;A  2.MSG 2:50");

  tree.host.Fail(HostOp::kOpen, 5, "\x60KQ");
  const NodeListBytes record = BuildNodeListRecord(AttachHeader("R", "C:\\C", kNode1), 0, "3.MSG");
  EXPECT_EQ(AppendNodeListRecord(*ctx, kNode1, kFlags, record.data(), record.size()), 0);
  // Each armed failure is used up by one call: the open fails, then the write, and the third
  // append succeeds. 750 bytes at the end show that neither failure left part of a record behind.
  tree.host.Fail(HostOp::kWrite, 39, "\x60KQ");
  EXPECT_EQ(AppendNodeListRecord(*ctx, kNode1, kFlags, record.data(), record.size()), 0);
  EXPECT_EQ(AppendNodeListRecord(*ctx, kNode1, kFlags, record.data(), record.size()), 1);
  EXPECT_EQ(tree.Read(path).size(), 750u);
}

TEST_F(NodeListBatchTest, ABatchWritesEachListsFirstRecordAtOnceAndTheRestInOneWrite) {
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
  // Counted after both first records went out, so the flush alone is measured: four records wait
  // for list1 and none for list2, hence one write.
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

TEST_F(NodeListBatchTest, ABatchWritesWhenAListOrAllListsHoldEnoughWaiting) {
  NodeListBatch batch;
  std::set<std::string> unlisted;
  const auto add = [&](const FidoAddress& to, int count) {
    for (int i = 0; i < count; ++i) {
      AddToNodeList(*ctx, batch, AttachHeader("R", "C:\\F", to), 0, "1.MSG", unlisted);
    }
  };
  // 64 KiB of one list waiting is written then: 263 records behind the first.
  const std::string list1 = std::string(kFlags) + NodeListName(kNode1);
  // The first record is written at once and 262 wait: 65,500 bytes, 36 short of 65,536. The next
  // makes 65,750 and sends them all.
  add(kNode1, 263);
  EXPECT_EQ(tree.Read(list1).size(), 250u);
  add(kNode1, 1);
  EXPECT_EQ(tree.Read(list1).size(), 264 * 250u);
  // 1 MiB waiting in all lists together: 16 lists of 262 waiting records fall short of it by
  // 576 bytes, three more records reach it.
  for (int16_t node = 100; node < 116; ++node) add({2, 5020, node, 0}, 263);
  const std::string list100 = std::string(kFlags) + NodeListName({2, 5020, 100, 0});
  EXPECT_EQ(tree.Read(list100).size(), 250u);
  // One record is written at once and three wait. Two would bring the total to 1,048,500, still 76
  // short of 1,048,576; the third makes 1,048,750, and every list is written, not just this one.
  add({2, 5020, 116, 0}, 4);
  EXPECT_EQ(tree.Read(list100).size(), 263 * 250u);
  EXPECT_EQ(tree.Read(std::string(kFlags) + NodeListName({2, 5020, 116, 0})).size(), 4 * 250u);
  EXPECT_EQ(batch.waiting, 0u);
  EXPECT_TRUE(unlisted.empty());
}

TEST_F(NodeListBatchTest, ABatchWriteThatFailsLeavesAllItsRecordsUnlisted) {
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
  // Armed only once records 3 and 4 are waiting, so the flush's single write meets it.
  tree.host.Fail(HostOp::kWrite, 39, "\x60KQ");
  FlushNodeLists(*ctx, batch, unlisted);
  // C:\C is missing because its record was written. A and B stay, as a later success does not take
  // names out.
  EXPECT_EQ(unlisted, (std::set<std::string>{"C:\\A", "C:\\B", "C:\\D", "C:\\E", "C:\\F"}));
  const std::string line = "# ##:##:##  Can't write node list 993B4DFF.\x60KQ! Error ";
  // One line per lost record, not per failed write: the flush fails once but logs error 39 twice.
  EXPECT_EQ(tree.LogText(), line + "5\r\n" + line + "39\r\n" + line + "39\r\n");
  EXPECT_EQ(tree.Read(list).size(), 250u);
}

}  // namespace
}  // namespace zelt
