#include "fido/day_number.h"

#include <array>
#include <cstring>

#include "fido/text.h"

namespace zelt {

namespace {

constexpr std::array<int, 12> kMonthLength = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<const char*, 12> kMonthName = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kDayCode = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

int32_t DaysBeforeMonth(int month) {
  int32_t days = 0;
  for (int m = 1; m < month && m <= 12; ++m) days += kMonthLength[static_cast<size_t>(m - 1)];
  return days;
}

// Two decimal digits of a value, whatever its range, so fixed-width texts keep their width.
int TwoDigits(int value) {
  return ((value % 100) + 100) % 100;
}

}  // namespace

int32_t DayNumber(int day, int month, int year) {
  return static_cast<int32_t>(day) + (static_cast<int32_t>(year) - 1980) * 365 +
         DaysBeforeMonth(month);
}

CalendarDate DayNumberToDate(int32_t dayNumber) {
  // Floor division keeps the inverse exact for day numbers before 1980 too.
  int32_t offset = dayNumber - 1;
  int32_t years = offset / 365;
  int32_t rest = offset % 365;
  if (rest < 0) {
    rest += 365;
    --years;
  }
  CalendarDate date;
  date.year = 1980 + years;
  int remaining = rest + 1;
  int month = 1;
  while (month < 12 && remaining > kMonthLength[static_cast<size_t>(month - 1)]) {
    remaining -= kMonthLength[static_cast<size_t>(month - 1)];
    ++month;
  }
  date.month = month;
  date.day = remaining;
  return date;
}

int32_t MessageDayNumber(const std::string& dateTimeText) {
  // Only the characters the text has are read: a field cut short holds fewer digits (none
  // give 0, so a missing year counts as 00), and a missing month name counts as December.
  auto part = [&dateTimeText](size_t from, size_t length) {
    return from < dateTimeText.size() ? dateTimeText.substr(from, length) : std::string();
  };
  const int day = ReadDecimal16(part(0, 2));
  const std::string monthText = part(3, 3);
  int month = 12;
  for (int m = 1; m <= 11; ++m) {
    if (monthText == kMonthName[static_cast<size_t>(m - 1)]) {
      month = m;
      break;
    }
  }
  const int yy = ReadDecimal16(part(7, 2));
  const int year = yy < 80 ? 2000 + yy : 1900 + yy;
  return DayNumber(day, month, year);
}

std::string FormatDate(int day, int month, int year) {
  return StringPrintf("%02d %s %d", TwoDigits(day), MonthName(month), year);
}

std::string FormatTime(int hour, int minute, int second) {
  return StringPrintf("%02d:%02d:%02d", TwoDigits(hour), TwoDigits(minute), TwoDigits(second));
}

std::string MessageDateTimeText(const HostDate& date, const HostTime& time) {
  return StringPrintf("%02d %s %02d  %s", TwoDigits(date.day), MonthName(date.month),
                      TwoDigits(date.year),
                      FormatTime(time.hour, time.minute, time.second).c_str());
}

const char* DayCode(int dayOfWeek) {
  return kDayCode[static_cast<size_t>(((dayOfWeek % 7) + 7) % 7)];
}

std::string TodayDayCode(Host& host) {
  return DayCode(host.Today().dayOfWeek);
}

const char* MonthName(int month) {
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  return kMonthName[static_cast<size_t>(month - 1)];
}

}  // namespace zelt
