/*
 * Checks day numbers, which count 365-day years without leap days, in both directions, and the
 * texts for dates, times and days of the week. The first test pins DayNumber to literal values.
 * Later tests use DayNumber to state what they expect, so when several fail, the first is the one
 * to look at first.
 */
#include "fido/day_number.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(DayNumberTest, DayNumber) {
  struct Case {
    int day, month, year;
    int32_t expected;
  };
  // With 59 days before March, 1 March 1995 is 15 * 365 + 59 + 1 = 5535. The last day of 1979 is
  // -365 + 334 + 31 = 0, so numbers run on below 1 without a gap.
  const Case cases[] = {
      {1, 1, 1980, 1},
      {1, 3, 1995, 5535},
      {8, 12, 1995, 5817},
      {31, 12, 1995, 5840},
      {1, 1, 1996, 5841},
      {22, 12, 2026, 22 + 46 * 365 + 334},
      // Past the range of a 16-bit product.
      {1, 1, 2070, 1 + 90 * 365},
      {1, 1, 2100, 1 + 120 * 365},
      {31, 12, 1979, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.day, c.month, c.year), c.expected)
        << c.day << "." << c.month << "." << c.year;
  }
}

TEST(DayNumberTest, DayNumberToDateInvertsDayNumber) {
  struct Case {
    int32_t number;
    int day, month, year;
  };
  const Case cases[] = {
      {1, 1, 1, 1980},    {365, 31, 12, 1980}, {366, 1, 1, 1981}, {5840, 31, 12, 1995},
      {5841, 1, 1, 1996}, {59, 28, 2, 1980},   {60, 1, 3, 1980},  {0, 31, 12, 1979},
  };
  for (const Case& c : cases) {
    const CalendarDate date = DayNumberToDate(c.number);
    EXPECT_EQ(date.day, c.day) << c.number;
    EXPECT_EQ(date.month, c.month) << c.number;
    EXPECT_EQ(date.year, c.year) << c.number;
  }
  // 7 shares no factor with 365, so the sweep lands on every day of the year; starting at -800
  // takes in years before 1980.
  for (int32_t n = -800; n < 60000; n += 7) {
    const CalendarDate date = DayNumberToDate(n);
    ASSERT_EQ(DayNumber(date.day, date.month, date.year), n);
  }
}

TEST(DayNumberTest, MessageDayNumber) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // The century turns at 80: "79" gives 2079 and "80" gives 1980. A year cut to the one digit "9"
  // counts as 9, hence 2009.
  const Case cases[] = {
      {"08 Dec 95  12:00:00", 5817},
      {"22 Dec 26  12:00:00", DayNumber(22, 12, 2026)},
      {"01 Jan 00  00:00:00", DayNumber(1, 1, 2000)},
      {"31 Dec 79  23:59:59", DayNumber(31, 12, 2079)},
      {"01 Jan 80  00:00:00", 1},
      {"15 Mar 99  10:00:00", DayNumber(15, 3, 1999)},
      {"05 Nov 96  07:08:09", DayNumber(5, 11, 1996)},
      // Month names compare whole and in exact case; anything else is December.
      {"05 NOV 96  07:08:09", DayNumber(5, 12, 1996)},
      {"05 Xyz 96  07:08:09", DayNumber(5, 12, 1996)},
      // Texts cut short: only the characters present are read.
      {"08 Dec 9", DayNumber(8, 12, 2009)},
      {"08 Mar", DayNumber(8, 3, 2000)},
      {"08", DayNumber(8, 12, 2000)},
      {"", DayNumber(0, 12, 2000)},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageDayNumber(c.text), c.expected) << c.text;
}

TEST(DayNumberTest, Texts) {
  EXPECT_EQ(FormatDate(1, 1, 1996), "01 Jan 1996");
  EXPECT_EQ(FormatDate(8, 12, 1995), "08 Dec 1995");
  EXPECT_EQ(FormatDate(22, 12, 2026), "22 Dec 2026");
  EXPECT_EQ(FormatTime(9, 5, 3), "09:05:03");
  EXPECT_EQ(FormatTime(23, 59, 59), "23:59:59");
  // The fourth time value, 50, has no place in the text.
  EXPECT_EQ(MessageDateTimeText({5, 3, 1996, 2}, {7, 8, 9, 50}), "05 Mar 96  07:08:09");
  EXPECT_EQ(MessageDateTimeText({22, 12, 2026, 2}, {12, 0, 0, 0}), "22 Dec 26  12:00:00");
  EXPECT_EQ(MessageDateTimeText({1, 1, 2000, 6}, {0, 0, 0, 0}).size(), 19u);
  EXPECT_EQ(MonthName(1), std::string("Jan"));
  EXPECT_EQ(MonthName(12), std::string("Dec"));
}

TEST(DayNumberTest, DayCodes) {
  const char* expected[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  // The std::string makes this compare characters, not pointers.
  for (int day = 0; day < 7; ++day) EXPECT_EQ(std::string(DayCode(day)), expected[day]);
}

}  // namespace
}  // namespace zelt
