/*
 * Table and example checks of the text helpers, chosen around their edges: wrapping numbers,
 * missing digits, paths without a directory and fields without a NUL.
 */
#include "fido/text.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(TextTest, ToUpperTouchesAsciiLettersOnly) {
  // The brace directly follows 'z' in ASCII, so it catches a range that is one too wide; the two
  // high bytes must stay as they are.
  EXPECT_EQ(ToUpper("c:\\fido\\Netmail\\ \x84\xe4-z{"), "C:\\FIDO\\NETMAIL\\ \x84\xe4-Z{");
}

TEST(TextTest, ReadDecimal16) {
  struct Case {
    const char* text;
    size_t from;
    int16_t expected;
  };
  // The start may lie past the end, which gives 0. The twenty nines are 10^20 - 1, and 10^20 is a
  // multiple of 2^16, so they wrap to -1.
  const Case cases[] = {
      {"123", 0, 123},
      {"  -45x", 0, -45},
      {"+7", 0, 7},
      {"ABC", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"12 34", 0, 12},
      {"\t9", 0, 9},
      {"-F10", 2, 10},
      {"5", 3, 0},
      {"32767", 0, 32767},
      {"32768", 0, -32768},
      {"65537", 0, 1},
      {"-32768", 0, -32768},
      {"99999999999999999999", 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadDecimal16(c.text, c.from), c.expected) << c.text << " from " << c.from;
  }
}

TEST(TextTest, StringPrintfHandlesLongAndEmptyResults) {
  EXPECT_EQ(StringPrintf("%s=%d", "SHARE", -3), "SHARE=-3");
  EXPECT_EQ(StringPrintf("%s", ""), "");
  const std::string longText(5000, 'x');
  EXPECT_EQ(StringPrintf("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST(TextTest, PathParts) {
  EXPECT_EQ(FileNamePart("C:\\FIDO\\OUT\\0000FFFF.MO0"), "0000FFFF.MO0");
  EXPECT_EQ(FileNamePart("README"), "README");
  EXPECT_EQ(FileNamePart("C:\\FIDO\\"), "");
  EXPECT_EQ(DirectoryPart("C:\\FIDO\\OUT\\0000FFFF.MO0"), "C:\\FIDO\\OUT\\");
  EXPECT_EQ(DirectoryPart("README"), "");
  EXPECT_EQ(WithBackslash("C:\\FIDO"), "C:\\FIDO\\");
  EXPECT_EQ(WithBackslash("C:\\FIDO\\"), "C:\\FIDO\\");
}

TEST(TextTest, FieldTextStopsAtNulOrWidth) {
  const uint8_t partly[6] = {'A', 'B', 0, 'C', 'D', 'E'};
  EXPECT_EQ(FieldText(partly, 6), "AB");
  const uint8_t full[3] = {'X', 'Y', 'Z'};
  EXPECT_EQ(FieldText(full, 3), "XYZ");
  // With width 0 not even the first byte counts.
  EXPECT_EQ(FieldText(full, 0), "");
}

}  // namespace
}  // namespace zelt
