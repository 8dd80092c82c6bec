/*
 * Feeds sample console and log lines to IsFailureLine: the first loop needs each taken as a
 * failure, the second needs each passed over. Line ends vary, since only the beginning is
 * compared.
 */
#include "run/failure_lines.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(FailureLinesTest, TheLinesOfFailuresAndNoOthers) {
  for (const char* failure :
       {"Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 5: its attaches kept\r\n",
        "Bad node address 'foo'!\r\n", "Bad attach number 'x'!\r\n", "No attach 99 for 2:5020/1.0",
        "No enough disk space!\n", "No disk space!\r\n", "File not found!\r\n",
        "Zelt file processor error  while copying 5\r\n", "Target directory /X\\ not found!\r\n"}) {
    EXPECT_TRUE(IsFailureLine(failure)) << failure;
  }
  // " Can't at the start" holds a listed beginning, but one blank in, so it must not match.
  for (const char* fine : {"Search attach base for 2:5020/1.0\r\n", "Killing attach *.ZIP",
                           "Old attach to 2:5020/2 removed.\r\n", "Nothing to do!!\r\n",
                           "Station 2:5020/1.0 online! Skipped...\r\n", " Can't at the start"}) {
    EXPECT_FALSE(IsFailureLine(fine)) << fine;
  }
}

}  // namespace
}  // namespace zelt
