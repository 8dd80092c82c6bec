#include "app/report.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(Report, CountersArePaddedToSixCharacters) {
  RunCounters c;
  c.messagesTotal = 12;
  c.messagesOldKilled = 3;
  EXPECT_EQ(MessagesLine(c), "Total:12    Killed:0     Old killed:3");

  c.messagesTotal = -1234;    // 5 characters, one blank
  c.messagesKilled = 123456;  // 6 characters, no blank
  EXPECT_EQ(MessagesLine(c), "Total:-1234 Killed:123456Old killed:3");

  // A hub's day does not wrap in the report.
  c.filesMoved = 50000;
  c.filesKilled = 1234567;
  c.attachesKilled = 7;
  c.filesTouched = 70000;
  EXPECT_EQ(FilesLine(c), "Moved:50000 Killed:1234567Attach killed:7     Touched:70000");
}

}  // namespace
}  // namespace zelt
