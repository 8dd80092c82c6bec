/*
 * Name rules are checked through tables whose rows are printed when they fail, so one wrong row
 * does not hide the others. The date test builds its input from local calendar fields and expects
 * the same fields back in packed form, which keeps it independent of the machine's time zone.
 */
#include "platform/dos_name.h"

#include <gtest/gtest.h>

#include <ctime>

namespace zelt {
namespace {

TEST(DosNameTest, ValidityFollowsTheEightThreeFields) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The escape \x60 is a backquote, which is a valid name character; it ends before the K because
  // K is no hex digit.
  const Case cases[] = {
      {"1.MSG", true},   {"TOBESENT.$$$", true}, {"ABCDEFGH.ABC", true},
      {"A", true},       {"024SS001.00H", true}, {"5AC3.\x60KQ", true},
      {"a.zip", true},   {"ABCDEFGHI", false},   {"ABCDEFGHI.TXT", false},
      {"A.ABCD", false}, {"A.B.ZIP", false},     {".HIDDEN", false},
      {"", false},       {"ABC.", false},        {"A B.TXT", false},
      {"A*.TXT", false}, {"A?.TXT", false},      {"longnames.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDosName(c.name), c.valid) << c.name;
}

TEST(DosNameTest, WildcardsMatchOnTheEightThreeFieldsIgnoringCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // "*.MS" is laid out with a blank in the last position, where 1.MSG has G, so they differ.
  // "AB?.TXT" matches AB.TXT because the third position of the name is padding.
  const Case cases[] = {
      {"*.*", "README", true},
      {"*.*", "1.MSG", true},
      {"*.MSG", "1.MSG", true},
      {"*.msg", "123.Msg", true},
      {"*.MSG", "1.MS", false},
      {"*.MS", "1.MSG", false},
      {"*.MSG", "MSG", false},
      {"ABC.???", "ABC", true},
      {"ABC.???", "abc.b", true},
      {"ABC.???", "ABC.BSY", true},
      {"ABC.???", "ABCD.BSY", false},
      {"ABC.???", "AB.BSY", false},
      {"*.\x60KQ", "5AC3.\x60kq", true},
      {"*.\x60KQ", "5AC3.'KQ", false},
      {"WIN95*.*", "WIN95A.ZIP", true},
      {"WIN95*.*", "WIN9.ZIP", false},
      {"A?C.TXT", "ABC.TXT", true},
      {"AB?.TXT", "AB.TXT", true},
      {"*", "README", true},
      {"*", "A.B", false},
      {"TOBESENT.$$$", "tobesent.$$$", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
  EXPECT_TRUE(HasDosWildcard("*.MSG"));
  EXPECT_TRUE(HasDosWildcard("ABC.???"));
  EXPECT_FALSE(HasDosWildcard("ZELT.BSY"));
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value makes mktime work out whether daylight saving time applies; a fixed 0 could
  // shift summer times by an hour.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(DosNameTest, PacksLocalTimeIntoDosWords) {
  // The year is stored as 2026 - 1980 = 46, and the odd second is lost: 57 / 2 gives 28, which
  // reads back as 56.
  DosDateTime packed = PackDosDateTime(LocalTime(2026, 12, 22, 12, 34, 57));
  EXPECT_EQ(packed.date, (46 << 9) | (12 << 5) | 22);
  EXPECT_EQ(packed.time, (12 << 11) | (34 << 5) | 28);

  DosDateTime early = PackDosDateTime(LocalTime(1975, 6, 1, 10, 0, 0));
  EXPECT_EQ(early.date, (1 << 5) | 1);
  EXPECT_EQ(early.time, 0);

  DosDateTime late = PackDosDateTime(LocalTime(2110, 1, 1, 0, 0, 0));
  EXPECT_EQ(late.date, (127 << 9) | (12 << 5) | 31);
}

}  // namespace
}  // namespace zelt
