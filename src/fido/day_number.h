// Day numbers (1 January 1980 is day 1, every year 365 days), date and time texts, day codes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace zelt {

struct CalendarDate {
  int day = 1;
  int month = 1;
  int year = 1980;
};

int32_t DayNumber(int day, int month, int year);
CalendarDate DayNumberToDate(int32_t dayNumber);
// The date-time text of a stored message ("08 Dec 95  12:00:00"); two-digit years below 80
// are 20xx.
int32_t MessageDayNumber(const std::string& dateTimeText);
// "08 Dec 1995".
std::string FormatDate(int day, int month, int year);
// "09:05:03".
std::string FormatTime(int hour, int minute, int second);
// The 19 characters of a stored message's dateTime ("05 Mar 96  07:08:09").
std::string MessageDateTimeText(const HostDate& date, const HostTime& time);
// "SU" ... "SA" for a day of week 0 ... 6.
const char* DayCode(int dayOfWeek);
// Today's day code from the host's date.
std::string TodayDayCode(Host& host);
// "Jan" ... "Dec" for month 1 ... 12.
const char* MonthName(int month);

}  // namespace zelt
