/*
 * Checks that a station counts as online when a file named by its address hash lies in the flags
 * directory. The tests place empty files there, ask, and compare the answer with the console and
 * log texts, because a report goes to both.
 */
#include "scan/station_online.h"

#include <gtest/gtest.h>

#include <string>

#include "fido/address.h"
#include "node_tree.h"

namespace zelt {
namespace {

class StationOnlineTest : public ::testing::Test {
 protected:
  StationOnlineTest() {
    tree.WriteConfig();
    ctx = tree.Context();
  }
  void Flag(const FidoAddress& address, const std::string& extension) {
    tree.Write(kFlags + AddressHashName(address) + extension, "");
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(StationOnlineTest, NoFlagNoReport) {
  Flag({9, 999, 9, 7}, ".BSY");  // the point's flag is not the node's
  EXPECT_FALSE(StationOnline(*ctx, 9, 999, 9, 0));
  EXPECT_EQ(tree.host.console, "");
  EXPECT_EQ(tree.LogText(), "");
}

TEST_F(StationOnlineTest, FlagOfTheNodeGivesOneReport) {
  Flag({9, 999, 9, 0}, ".BSY");
  Flag({9, 999, 9, 0}, ".CSY");
  Flag({9, 999, 9, 0}, ".\x60KQ");
  // Three flags match, the node list among them, yet each output gets a single line. Point 0 is
  // printed here, as .0.
  EXPECT_TRUE(StationOnline(*ctx, 9, 999, 9, 0));
  EXPECT_EQ(tree.host.console, "Station 9:999/9.0 online - skipped!\n");
  EXPECT_EQ(tree.LogText(), "# ##:##:##  Station 9:999/9.0 online! Skipped...\r\n");
}

TEST_F(StationOnlineTest, FlagsThatCannotBeSearchedLeaveTheStationAlone) {
  tree.host.Fail(HostOp::kFindFirst, dos_error::kGeneralFailure, "FLAGS");
  // Error 31 is not one of the codes for nothing found, so the answer is true but without the
  // usual report: the console stays empty and the log names the failed search.
  EXPECT_TRUE(StationOnline(*ctx, 9, 999, 9, 0));
  EXPECT_EQ(tree.host.console, "");
  EXPECT_EQ(tree.LogText(), "# ##:##:##  Can't search C:\\FIDO\\FLAGS\\" +
                                AddressHashName({9, 999, 9, 0}) +
                                ".???, error 31: the station is taken as online\r\n");
}

TEST_F(StationOnlineTest, AnyExtensionOrNoneCounts) {
  for (const char* extension : {"", ".A", ".\x60KQ"}) {
    SCOPED_TRACE(extension);
    // Each extension gets a new tree, so that a flag from an earlier pass cannot give the answer.
    NodeTree fresh;
    fresh.WriteConfig();
    auto own = fresh.Context();
    fresh.Write(kFlags + AddressHashName({2, 5020, 1, 3}) + extension, "");
    EXPECT_TRUE(StationOnline(*own, 2, 5020, 1, 3));
    EXPECT_EQ(fresh.host.console, "Station 2:5020/1.3 online - skipped!\n");
  }
}

TEST_F(StationOnlineTest, NegativeNumbersPrintAsUnsignedWords) {
  // A net of -1 is 65535 when read as an unsigned 16-bit word.
  FidoAddress odd{2, -1, 5, 0};
  Flag(odd, ".BSY");
  EXPECT_TRUE(StationOnline(*ctx, 2, -1, 5, 0));
  EXPECT_EQ(tree.host.console, "Station 2:65535/5.0 online - skipped!\n");
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Station " + FormatAddress(odd, true) + " online! Skipped...\r\n");
}

}  // namespace
}  // namespace zelt
