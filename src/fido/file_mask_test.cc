#include "fido/file_mask.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(MatchFileMaskTest, Cases) {
  struct Case {
    const char* name;
    const char* mask;
    int expected;
  };
  const Case cases[] = {
      {"C:\\IN\\WIN95A.ZIP", "WIN95*.*", 1},
      {"WIN95A.ZIP", "WIN95?.ZIP", 1},
      {"WIN95AB.ZIP", "WIN95?.ZIP", 0},
      {"ABC", "ABC", 1},
      {"ABC", "ABC*", 0},  // a trailing star needs at least one character
      {"ABCD", "ABC*", 1},
      {"A.B.ZIP", "*.ZIP", 0},  // the star stops at the first dot: no backtracking
      {"AB.ZIP", "*.ZIP", 1},
      {"README", "*.*", 0},
      {"X", "*", 1},
      {"C:\\DIR.X\\FILE", "*", 1},
      {"", "*", 0},
      {"", "", 1},
      {"A", "", 0},
      {"AB", "A", 0},
      {"AQB", "A*?B", 0},  // a star before "?" searches for "?" itself
      {"A?B", "A*?B", 1},
      {"AXB", "A**B", 0},
      {"C:\\IN\\FILE.TXT", "C:\\IN\\FILE.TXT", 0},  // the mask is matched whole
      {"file.txt", "FILE.TXT", 0},                  // bytes as they stand
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchFileMask(c.name, c.mask), c.expected) << c.name << " ~ " << c.mask;
  }
}

}  // namespace
}  // namespace zelt
