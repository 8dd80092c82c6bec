/*
 * Checks the age rule at its edges and the fallbacks of the keep times, using a fresh config for
 * each fallback case.
 */
#include "maint/keep_time.h"

#include <gtest/gtest.h>

#include "node_tree.h"

namespace zelt {
namespace {

TEST(KeepTimeTest, AgeIsComparedUnsignedAndADateAfterTodayIsNeverOld) {
  struct Case {
    int32_t date;
    int16_t keep;
    bool old;
  };
  const int32_t today = 17000;
  // An age equal to the keep time is not old: 17000 - 16990 = 10 passes with 10 and fails with 9.
  // Against -1, widened to 4294967295, an age of 1000 is still young.
  const Case cases[] = {
      {16990, 10, false},    {16990, 9, true},         {today, 0, false},
      {today - 1, 0, true},  {today + 1, 10, false},  // the clock was set back
      {today + 1, 0, false}, {today + 1, -1, false},  // a keep time of -1 widens to the largest age
      {16000, -1, false},    {INT32_MIN, 30000, true}, {INT32_MAX, 30000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOld(today, c.date, c.keep), c.old) << c.date << " keep " << c.keep;
  }
}

TEST(KeepTimeTest, ZeroFallsBackToTheFileKeepTime) {
  struct Case {
    const char* config;
    FidoAddress node;
    int16_t files;
    int16_t arcmail;
  };
  const std::string nodes =
      "NODE 2:5020/1 -F10 -A0\r\nNODE 2:5020/2 -A5\r\nNODE 2:5020/4 -F0 -A2\r\n";
  // Node 1 has -A0, which gives KEEP_FILES and not KEEP_ARC, so 7. Node 3 has no line and takes
  // both settings, while without KEEP_ARC its arcmail time is 7 too. Point 2:5020/1.1 does not
  // inherit the -F10 of its node.
  const Case cases[] = {
      {"KEEP_FILES 7\r\nKEEP_ARC 3\r\n", {2, 5020, 1, 0}, 10, 7},
      {"KEEP_FILES 7\r\nKEEP_ARC 3\r\n", {2, 5020, 2, 0}, 7, 5},
      {"KEEP_FILES 7\r\nKEEP_ARC 3\r\n", {2, 5020, 3, 0}, 7, 3},
      {"KEEP_FILES 7\r\nKEEP_ARC 3\r\n", {2, 5020, 4, 0}, 7, 2},
      {"KEEP_FILES 7\r\n", {2, 5020, 3, 0}, 7, 7},
      {"KEEP_FILES 7\r\nKEEP_ARC 3\r\n", {2, 5020, 1, 1}, 7, 3},  // the point counts
  };
  for (const Case& c : cases) {
    NodeTree tree;
    tree.WriteConfig(c.config + nodes);
    auto ctx = tree.Context();
    const KeepTimes keep = KeepTimesFor(*ctx, c.node);
    EXPECT_EQ(keep.files, c.files) << c.config << c.node.node;
    EXPECT_EQ(keep.arcmail, c.arcmail) << c.config << c.node.node;
    EXPECT_EQ(keep.ForKind(1), c.arcmail);
    // Kinds other than 1 use the file time.
    EXPECT_EQ(keep.ForKind(0), c.files);
    EXPECT_EQ(keep.ForKind(2), c.files);
  }
}

}  // namespace
}  // namespace zelt
