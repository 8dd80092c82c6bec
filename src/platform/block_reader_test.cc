#include "platform/block_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/open_file.h"
#include "posix_host_fixture.h"

namespace zelt {
namespace {

class BlockReaderTest : public PosixHostTest {
 protected:
  // The counts the reads of the file asked for, in order.
  std::vector<int32_t> ReadCounts() {
    std::vector<int32_t> counts;
    for (const HostStep& step : host.steps()) {
      if (step.op == HostOp::kRead) counts.push_back(step.count);
    }
    return counts;
  }
  void Record() {
    host.keepSteps = true;
    host.CountFromHere();
  }
};

TEST_F(BlockReaderTest, BlocksEndWhereTheFileSaysItEnds) {
  Put("c/F.BIN", "abcdefghij");
  struct Case {
    BlockReader::End end;
    std::vector<std::string> blocks;
    std::vector<int32_t> reads;
  };
  // Asked for in blocks of 4: a read that falls short ends the file at once, or only the
  // empty read behind it does.
  const Case cases[] = {
      {BlockReader::End::kAtEmptyRead, {"abcd", "efgh", "ij"}, {4, 4, 4, 4}},
      {BlockReader::End::kAtShortRead, {"abcd", "efgh", "ij"}, {4, 4, 4}},
  };
  for (const Case& c : cases) {
    OpenFile file(host, "C:\\F.BIN", OpenMode::kReadShared);
    ASSERT_TRUE(file.IsOpen());
    Record();
    BlockReader in(host, file.handle(), 4, c.end);
    std::vector<std::string> blocks;
    for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
      blocks.emplace_back(block);
    }
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(ReadCounts(), c.reads);
    // Past the end nothing more is asked of the file.
    EXPECT_TRUE(in.NextBlock().empty());
    EXPECT_EQ(ReadCounts(), c.reads);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.offset(), 10);
  }
}

TEST_F(BlockReaderTest, PiecesSpanBlocks) {
  Put("c/F.BIN", std::string("headone\0second text\0cut", 23));
  OpenFile file(host, "C:\\F.BIN", OpenMode::kReadShared);
  BlockReader in(host, file.handle(), 5);
  std::string head;
  EXPECT_EQ(in.Take(4, head), 4u);
  EXPECT_EQ(head, "head");
  std::string text;
  ASSERT_TRUE(in.Text(&text));
  EXPECT_EQ(text, std::string("one\0", 4));
  // A text passed without a sink still moves the reader on.
  ASSERT_TRUE(in.Text(nullptr));
  EXPECT_EQ(in.offset(), 20);
  char tail[8] = {};
  EXPECT_EQ(in.Take(8, tail), 3u);
  EXPECT_EQ(std::string(tail, 3), "cut");
  EXPECT_FALSE(in.Text(&text));
  EXPECT_EQ(in.offset(), 23);
}

TEST_F(BlockReaderTest, AFullBlockReadsOnAndNextBlockKeepsToItsCount) {
  Put("c/F.BIN", "0123456789");
  OpenFile file(host, "C:\\F.BIN", OpenMode::kReadShared);
  BlockReader in(host, file.handle(), 6);
  EXPECT_EQ(in.NextBlock(2), "01");
  EXPECT_EQ(in.NextFullBlock(), "234567");
  Record();
  // The rest is short of a block: the file has ended, and nothing more is read after it.
  EXPECT_EQ(in.NextFullBlock(), "89");
  EXPECT_EQ(ReadCounts(), (std::vector<int32_t>{6, 4}));
  EXPECT_TRUE(in.NextFullBlock().empty());
  EXPECT_EQ(ReadCounts().size(), 2u);
}

TEST_F(BlockReaderTest, AFailedReadEndsTheReadingAndSaysSo) {
  Put("c/F.BIN", "abcdefgh");
  OpenFile file(host, "C:\\F.BIN", OpenMode::kReadShared);
  BlockReader in(host, file.handle(), 4);
  host.Fail(HostOp::kRead, dos_error::kGeneralFailure, "", 1);
  std::string out;
  EXPECT_EQ(in.Take(8, out), 4u);
  EXPECT_EQ(out, "abcd");
  EXPECT_TRUE(in.failed());
  EXPECT_TRUE(in.NextBlock().empty());
}

}  // namespace
}  // namespace zelt
