/*
 * Checks the node list reader and the busy test against files in a node tree. The reader test
 * numbers its records through their file names and reads them back in order. The busy test builds
 * a fresh tree for each case, so the flags of one case can't affect the next.
 */
#include "store/node_list_file.h"

#include <gtest/gtest.h>

#include "fido/node_list_record.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};

class NodeListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    ctx = tree.Context();
  }
  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};
TEST_F(NodeListFileTest, ReaderHandsOutWholeRecordsAcrossBlocks) {
  std::string bytes;
  // 130 records fill two blocks of 64 and leave 2 for a third, which also carries the 4 torn bytes
  // that must not be counted.
  for (int i = 0; i < 130; ++i) {
    bytes += std::string(
        reinterpret_cast<const char*>(
            BuildNodeListRecord(AttachHeader("R", "C:\\F" + std::to_string(i), kNode1), 0, "1.MSG")
                .data()),
        250);
  }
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
  // The first case has the list alone; the last has stems one character shorter and longer, which
  // must not match.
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
    // DEBUG is set because the last check looks for a line from LogDebug.
    local.WriteConfig("DEBUG\r\n");
    auto context = local.Context();
    local.Write(std::string(kFlags) + "993B4DFF.\x60KQ", "");
    for (const std::string& flag : c.flags) local.Write(std::string(kFlags) + flag, "");
    EXPECT_EQ(NodeBusy(*context, "993B4DFF.\x60KQ"), c.busy) << ::testing::PrintToString(c.flags);
    EXPECT_NE(local.LogText().find("Checking busy systems\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace zelt
