#include "store/busy_marks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "node_tree.h"
#include "store/station_online.h"

namespace zelt {
namespace {

const FidoAddress kNode{2, 5020, 1, 0};
const char kBusy[] = "C:\\FIDO\\OUTBOUND\\139c0001.bsy";
const char kCall[] = "C:\\FIDO\\OUTBOUND\\139c0001.csy";
// No process runs under this id: the kernel's ids stop far below it.
const char kGoneZelt[] = "999999999 ZELT";

class BusyMarkTest : public ::testing::Test {
 protected:
  BusyMarkTest() {
    tree.MakeDir("C:\\FIDO\\OUTBOUND");
    tree.WriteConfig("MAILER BINKD\r\nBSO C:\\FIDO\\OUTBOUND\\\r\n");
    ctx = tree.Context();
  }
  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST(BusyMarkTextTest, OnlyAZeltMarkNamesAProcess) {
  struct Case {
    const char* text;
    std::optional<int> pid;
  };
  const Case cases[] = {
      {"4242 ZELT", 4242},    {"4242 ZELT\n", 4242},   {"4242\n", std::nullopt},
      {"ZELT", std::nullopt}, {" ZELT", std::nullopt}, {"42x ZELT", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ZeltMarkProcess(c.text), c.pid) << c.text;
  EXPECT_EQ(BusyMarkText(4242), "4242 ZELT");
}

TEST_F(BusyMarkTest, ZeltHoldsTheStationWhileNoOtherMarkStands) {
  ASSERT_EQ(LockStation(*ctx, kNode), StationLock::kLocked);
  EXPECT_EQ(tree.Read(kBusy), std::to_string(tree.host.ProcessId()) + " ZELT");
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUTBOUND\\zeltbsy.$$$"));
  // Our own mark is no other program's, but no second holder either.
  EXPECT_EQ(LockStation(*ctx, kNode), StationLock::kOnline);
  UnlockStation(*ctx, kNode);
  EXPECT_FALSE(tree.Exists(kBusy));
}

TEST_F(BusyMarkTest, BinkdsMarksLeaveTheStationAlone) {
  tree.Write(kBusy, "31337\n");
  EXPECT_EQ(LockStation(*ctx, kNode), StationLock::kOnline);
  EXPECT_EQ(tree.Read(kBusy), "31337\n");
  EXPECT_TRUE(StationFlagged(*ctx, kNode));
  std::filesystem::remove(tree.HostPath(kBusy));
  tree.Write(kCall, "31337\n");
  EXPECT_EQ(LockStation(*ctx, kNode), StationLock::kOnline);
  EXPECT_FALSE(tree.Exists(kBusy));
  EXPECT_TRUE(StationOnline(*ctx, kNode));
  EXPECT_NE(tree.host.console.find("Station 2:5020/1.0 online - skipped!"), std::string::npos);
}

TEST_F(BusyMarkTest, MarksOfZeltsThatNoLongerRunAreTakenAway) {
  tree.Write(kBusy, kGoneZelt);
  EXPECT_EQ(LockStation(*ctx, kNode), StationLock::kLocked);
  UnlockStation(*ctx, kNode);
  // The start of a run clears every outbound: the main zone's, a point's, another zone's.
  const std::string point = "C:\\FIDO\\OUTBOUND\\139c0001.pnt\\00000007.bsy";
  const std::string zone = "C:\\FIDO\\OUTBOUND.003\\027a000c.bsy";
  tree.Write(kBusy, kGoneZelt);
  tree.Write(point, kGoneZelt);
  tree.Write(zone, kGoneZelt);
  tree.Write("C:\\FIDO\\OUTBOUND\\139c0002.bsy", "31337\n");
  tree.Write("C:\\FIDO\\OUTBOUND\\zeltflo.$$$", "half a flow file");
  RemoveLeftStationFlags(*ctx);
  EXPECT_FALSE(tree.Exists(kBusy));
  EXPECT_FALSE(tree.Exists(point));
  EXPECT_FALSE(tree.Exists(zone));
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUTBOUND\\zeltflo.$$$"));
  EXPECT_EQ(tree.Read("C:\\FIDO\\OUTBOUND\\139c0002.bsy"), "31337\n");
}

}  // namespace
}  // namespace zelt
