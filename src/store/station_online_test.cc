#include "store/station_online.h"

#include <gtest/gtest.h>

#include <string>

#include "fido/address.h"
#include "node_tree.h"
#include "store/flag_text.h"

namespace zelt {
namespace {

class StationOnlineTest : public ::testing::Test {
 protected:
  StationOnlineTest() {
    tree.WriteConfig();
    ctx = tree.Context();
  }
  // The extension comes with its dot, or empty for a name without one. The text is empty because
  // StationOnline goes by the name alone.
  void Flag(const FidoAddress& address, const std::string& extension) {
    tree.Write(kFlags + AddressHashName(address) + extension, "");
  }

  NodeTree tree;
  // Declared after the tree, so it is destroyed first, while the tree it was made from still
  // stands.
  std::unique_ptr<RunContext> ctx;
};

TEST_F(StationOnlineTest, NoFlagNoReport) {
  Flag({9, 999, 9, 7}, ".BSY");  // the point's flag is not the node's
  EXPECT_FALSE(StationOnline(*ctx, {9, 999, 9, 0}));
  EXPECT_EQ(tree.host.console, "");
  EXPECT_EQ(tree.LogText(), "");
}

TEST_F(StationOnlineTest, FlagOfTheNodeGivesOneReport) {
  Flag({9, 999, 9, 0}, ".BSY");
  Flag({9, 999, 9, 0}, ".CSY");
  Flag({9, 999, 9, 0}, ".\x60KQ");
  EXPECT_TRUE(StationOnline(*ctx, {9, 999, 9, 0}));
  EXPECT_EQ(tree.host.console, "Station 9:999/9.0 online - skipped!\n");
  EXPECT_EQ(tree.LogText(), "# ##:##:##  Station 9:999/9.0 online! Skipped...\r\n");
}

TEST_F(StationOnlineTest, FlagsThatCannotBeSearchedLeaveTheStationAlone) {
  tree.host.Fail(HostOp::kFindFirst, dos_error::kGeneralFailure, "FLAGS");
  EXPECT_TRUE(StationOnline(*ctx, {9, 999, 9, 0}));
  EXPECT_EQ(tree.host.console, "");
  EXPECT_EQ(tree.LogText(), "# ##:##:##  Can't search C:\\FIDO\\FLAGS\\" +
                                AddressHashName({9, 999, 9, 0}) +
                                ".???, error 31: the station is taken as online\r\n");
}

TEST_F(StationOnlineTest, AnyExtensionOrNoneCounts) {
  for (const char* extension : {"", ".A", ".\x60KQ"}) {
    SCOPED_TRACE(extension);
    NodeTree fresh;
    fresh.WriteConfig();
    auto own = fresh.Context();
    fresh.Write(kFlags + AddressHashName({2, 5020, 1, 3}) + extension, "");
    EXPECT_TRUE(StationOnline(*own, {2, 5020, 1, 3}));
    EXPECT_EQ(fresh.host.console, "Station 2:5020/1.3 online - skipped!\n");
  }
}

TEST_F(StationOnlineTest, NegativeNumbersPrintAsUnsignedWords) {
  FidoAddress odd{2, -1, 5, 0};
  Flag(odd, ".BSY");
  EXPECT_TRUE(StationOnline(*ctx, {2, -1, 5, 0}));
  EXPECT_EQ(tree.host.console, "Station 2:65535/5.0 online - skipped!\n");
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Station " + FormatAddress(odd, true) + " online! Skipped...\r\n");
}

// The flag ZELT holds for 2:5020/1 while it works on the box; what a peer may find there.
const FidoAddress kStation{2, 5020, 1, 0};

// With another flag standing, ZELT's flag is made first and deleted again once the search finds
// the other. With a file of ZELT's own flag name standing, the rename fails, and only the scratch
// is deleted.
TEST_F(StationOnlineTest, LockThenLook) {
  const std::string flag = kFlags + AddressHashName(kStation) + ".\x60ZL";
  struct Case {
    const char* standing;  // a flag already there: extension and text
    const char* text;
    StationLock lock;
  } cases[] = {
      {nullptr, "", StationLock::kLocked},
      {".BSY", "", StationLock::kOnline},
      {".\x60KQ", "", StationLock::kOnline},  // the scan's node list counts as a flag
      {".\x60ZL", "someone else's", StationLock::kOnline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standing == nullptr ? "none" : c.standing);
    NodeTree fresh;
    fresh.WriteConfig();
    auto own = fresh.Context();
    const std::string standing =
        c.standing == nullptr ? "" : kFlags + AddressHashName(kStation) + c.standing;
    if (!standing.empty()) fresh.Write(standing, c.text);
    EXPECT_EQ(LockStation(*own, kStation), c.lock);
    if (c.lock == StationLock::kLocked) {
      EXPECT_EQ(fresh.Read(flag), BusyFlagText(Flavour::kDos));
      UnlockStation(*own, kStation);
      EXPECT_FALSE(fresh.Exists(flag));
    } else {
      // After a refused lock the flag's name may exist only if it was the standing file.
      EXPECT_EQ(fresh.Exists(flag), standing == flag);
    }
    if (!standing.empty()) {
      // The text is compared too: a rename that replaced the standing file would leave the name
      // but lose its content.
      EXPECT_EQ(fresh.Read(standing), c.text);
    }
    // Nothing but what stood before: no scratch, no flag of ZELT's.
    EXPECT_EQ(fresh.List(kFlags).size(), standing.empty() ? 0u : 1u);
    EXPECT_EQ(fresh.host.console, "");
  }
}

// Each pass stops the host one step later than the last, until LockStation gets to its end before
// the stop is reached. Whatever step was cut off, the clean-up must leave only the foreign file.
TEST_F(StationOnlineTest, AStopLeavesOnlyFlagsTheNextRunRemoves) {
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE("stop at " + std::to_string(stop));
    NodeTree fresh;
    fresh.WriteConfig();
    auto own = fresh.Context();
    // It has ZELT's extension but not its text, so RemoveLeftStationFlags has to open it and leave
    // it.
    fresh.Write(kFlags + std::string("ABC.\x60ZL"), "not ZELT's");
    TestHost faulty(fresh.root + "/c");
    auto stopped = fresh.ContextOn(faulty, *own);
    faulty.Arm({HostFault::kStop, stop});
    LockStation(*stopped, kStation);
    const bool finished = !faulty.Stopped();
    faulty.CloseLeftHandles();
    RemoveLeftStationFlags(*own);
    if (finished) UnlockStation(*own, kStation);
    EXPECT_EQ(fresh.List(kFlags), std::vector<std::string>{"ABC.\x60ZL"});
    if (finished) break;
  }
}

TEST_F(StationOnlineTest, AFlagThatCannotBeMadeSkipsTheStation) {
  // Access denied is not kFileExists, so LockStation does not delete the scratch and try again.
  // The log line names the flag wanted, not the scratch that failed.
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "ZELTSTA");
  EXPECT_EQ(LockStation(*ctx, kStation), StationLock::kFailed);
  EXPECT_EQ(tree.LogText(), "# ##:##:##  Can't make flag " + std::string(kFlags) +
                                AddressHashName(kStation) +
                                ".\x60ZL, error 5: station skipped\r\n");
  EXPECT_TRUE(tree.List(kFlags).empty());
}

}  // namespace
}  // namespace zelt
