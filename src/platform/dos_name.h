// DOS file-name rules the host applies to names on a file system that has none: 8.3
// validity, wildcard matching on the 8.3 fields, and the packed date and time words.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

namespace zelt {

// True for a name of 1 to 8 characters, optionally a dot and 1 to 3 more, with no second
// dot and no character that DOS refuses in a name (blanks and control characters included).
bool IsValidDosName(std::string_view name);

// True when the text holds "*" or "?".
bool HasDosWildcard(std::string_view text);

// DOS wildcard matching ignoring ASCII case: pattern and name are laid out as the 8 + 3
// character fields of a directory entry, blank-padded; "*" turns the rest of its field into
// "?", and "?" also matches the padding. So "*.*" matches every name, "ABC.???" matches ABC
// with an extension of up to three characters or none, "*.MSG" does not match 1.MS, and "*"
// alone matches only names without an extension.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

struct DosDateTime {
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
};

// The local time of when, packed; times before 1980 give 1 Jan 1980 00:00:00, times after
// 2107 give 31 Dec 2107 23:59:58.
DosDateTime PackDosDateTime(std::time_t when);

}  // namespace zelt
