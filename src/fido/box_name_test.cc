/*
 * Checks that addresses become base-32 codes and names and that names lead back to the same
 * address, then which names are accepted and what negative numbers give.
 */
#include "fido/box_name.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(BoxNameTest, BoxCodeAndName) {
  struct Case {
    FidoAddress address;
    const char* code;
    const char* name;
  };
  // 5020 is 4 * 1024 + 28 * 32 + 28, hence "4SS". The name drops the first zone digit, so 1023
  // ("VV") is the highest zone that survives the way back.
  const Case cases[] = {
      {{2, 5020, 1, 0}, "0024SS00100", "024SS001.00"},
      {{2, 5020, 52, 0}, "0024SS01K00", "024SS01K.00"},
      {{2, 5020, 1, 5}, "0024SS00105", "024SS001.05"},
      {{1, 0, 0, 0}, "00100000000", "01000000.00"},
      {{1023, 32767, 32767, 1023}, "0VVVVVVVVVV", "VVVVVVVV.VV"},
      {{2, 463, 31, 33}, "0020EF00V11", "020EF00V.11"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoxCode(c.address), c.code) << FormatAddress(c.address, true);
    EXPECT_EQ(BoxName(c.address), c.name) << FormatAddress(c.address, true);
    EXPECT_EQ(BoxAddress(c.name), c.address) << c.name;
  }
}

TEST(BoxNameTest, BoxAddressOfHoldAndShortNames) {
  EXPECT_EQ(BoxAddress("024SS001.00H"), (FidoAddress{2, 5020, 1, 0}));
  EXPECT_EQ(BoxAddress("024SS001.0"), FidoAddress{});
  EXPECT_EQ(BoxAddress(""), FidoAddress{});
}

TEST(BoxNameTest, OnlyABoxNameNamesABase) {
  struct Case {
    const char* name;
    bool box;
  };
  // W lies just past V, the last base-32 digit, so "024SW001.00" is refused.
  const Case cases[] = {
      {"024SS001.00", true},   {"024SS001.00H", true},   {"024ss001.00h", true},
      {"VVVVVVVV.VV", true},   {"README.TXT", false},    {"024SS001.0", false},
      {"024SS001.00X", false}, {"024SS001.00HH", false}, {"024SW001.00", false},
      {"024SS001000", false},  {"024SS0-1.00", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBoxName(c.name), c.box) << c.name;
  EXPECT_EQ(BoxAddress("024ss001.0ch"), (FidoAddress{2, 5020, 1, 12}));
}

TEST(BoxNameTest, NegativeNumbersStayPlainNames) {
  // Net -1 becomes "00V": both quotients are 0 and the remainder -1 wraps to 31.
  const std::string name = BoxName({2, -1, -32768, -5});
  ASSERT_EQ(name.size(), 11u);
  for (size_t i = 0; i < name.size(); ++i) {
    // Position 8 holds the dot, which is checked after the loop.
    if (i == 8) continue;
    const char c = name[i];
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'V')) << name;
  }
  EXPECT_EQ(name[8], '.');
}

}  // namespace
}  // namespace zelt
