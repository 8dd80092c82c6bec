/*
 * Checks the stamp's format and which writes reach the log file, using a fixed host time so that
 * the text can be compared exactly.
 */
#include "run/log.h"

#include <gtest/gtest.h>

#include "node_tree.h"

namespace zelt {
namespace {

TEST(Log, StampIsHourMinuteSecondWithTwoBlanks) {
  EXPECT_EQ(LogStampText(9, 5, 3), "# 09:05:03  ");
  EXPECT_EQ(LogStampText(23, 59, 59), "# 23:59:59  ");
}

TEST(Log, WritesGoToTheOpenLogOnlyAndDebugLinesOnlyWithDebug) {
  NodeTree tree;
  tree.WriteConfig();
  auto ctx = tree.Context();
  tree.host.time = {9, 5, 3, 0};
  LogLine(*ctx, "one\r\n");
  LogDebug(*ctx, "hidden\r\n");
  ctx->settings.DEBUG = true;
  LogDebug(*ctx, "shown\r\n ");
  WriteToHandle(*ctx, "nowhere\r", 0);
  tree.host.Close(ctx->logHandle);
  // LogWrite goes by this number alone, so closing the file is not enough.
  ctx->logHandle = -1;
  LogWrite(*ctx, "after close\r\n");
  // Comparing the whole file also proves that the other three texts were dropped.
  EXPECT_EQ(tree.Read(kLogFile), "# 09:05:03  one\r\nshown\r\n ");
}

}  // namespace
}  // namespace zelt
