/*
 * Matching lays the pattern and the name out as 11 blank-padded, upper-cased characters and
 * compares them position by position. Validity is judged separately, on the text as given: the
 * layout cuts an overlong field instead of refusing it, so a match does not show that a name is
 * valid. Date packing shares nothing with either and clamps to the range the packed words can
 * hold.
 */
#include "platform/dos_name.h"

#include <array>
#include <cstring>

namespace zelt {

namespace {

constexpr size_t kBaseWidth = 8;
constexpr size_t kExtensionWidth = 3;

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsNameCharacter(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte == 0x7F) return false;
  // strchr also finds the terminating NUL, but a zero byte was already refused above. Bytes from
  // 0x80 up pass, whatever the sign of char.
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool IsValidField(std::string_view field, size_t width) {
  if (field.empty() || field.size() > width) return false;
  for (char c : field) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

// The 11 characters of a directory entry; a wildcard "*" fills the rest of its field.
std::array<char, kBaseWidth + kExtensionWidth> EntryFields(std::string_view text) {
  std::array<char, kBaseWidth + kExtensionWidth> fields;
  fields.fill(' ');
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  auto fill = [&fields](std::string_view part, size_t offset, size_t width) {
    // Characters beyond the width are dropped, so ABCDEFGHI is laid out as ABCDEFGH.
    for (size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) fields[offset + j] = '?';
        return;
      }
      fields[offset + i] = UpperAscii(part[i]);
    }
  };
  fill(base, 0, kBaseWidth);
  fill(extension, kBaseWidth, kExtensionWidth);
  return fields;
}

}  // namespace

bool IsValidDosName(std::string_view name) {
  size_t dot = name.find('.');
  // Without this return, dot + 1 would wrap to 0 and the whole name would be tested as an
  // extension too.
  if (dot == std::string_view::npos) return IsValidField(name, kBaseWidth);
  return IsValidField(name.substr(0, dot), kBaseWidth) &&
         IsValidField(name.substr(dot + 1), kExtensionWidth);
}

bool HasDosWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  auto wanted = EntryFields(pattern);
  auto fields = EntryFields(name);
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != fields[i]) return false;
  }
  return true;
}

DosDateTime PackDosDateTime(std::time_t when) {
  std::tm local{};
  // tm_year counts from 1900, so 80 is 1980; a time that cannot be converted gets the same
  // earliest date.
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
    return DosDateTime{(1 << 5) | 1, 0};
  }
  if (local.tm_year > 207) {
    return DosDateTime{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
  }
  DosDateTime packed;
  packed.date =
      static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // A leap second (60) still fits the five bits of the halved seconds.
  packed.time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return packed;
}

}  // namespace zelt
