/*
 * Helpers without shared state for case, numbers, formatting, backslash paths and blank-separated
 * words. Letters and digits are tested by their ASCII ranges, so ToUpper leaves other bytes as
 * they are. The path functions split at a backslash alone, not at a drive colon or a forward
 * slash. A word that itself holds a blank does not survive JoinWithBlanks followed by
 * SplitAtBlanks.
 */
#include "fido/text.h"

#include <cstdarg>
#include <cstdio>

namespace zelt {

std::string ToUpper(std::string text) {
  ToUpperInPlace(text);
  return text;
}

void ToUpperInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

int16_t ReadDecimal16(const std::string& text, size_t from) {
  size_t at = from;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    ++at;
  }
  // Unsigned arithmetic wraps modulo 2^16 exactly as the 16-bit conversion did.
  uint16_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // Each step is cut to 16 bits: 70000 runs through 7, 70, 700 and 7000 to 70000 - 65536 = 4464.
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(text[at] - '0'));
    ++at;
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

bool IsWholeNumber(const std::string& text, size_t from) {
  size_t at = from;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  const size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  // The first test refuses a lone sign or an empty text, the second anything after the digits,
  // even a blank.
  return at > digits && at == text.size();
}

bool HoldsDigit(const std::string& text) {
  for (char c : text) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring the length uses up a va_list, so that pass gets a copy and args stays fresh for the
  // writing.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    // vsnprintf also writes a closing NUL; the extra byte makes room for it and is cut off
    // afterwards.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithBackslash(const std::string& directory) {
  if (!directory.empty() && directory.back() == '\\') return directory;
  // An empty directory becomes a lone backslash, which is the root and not the current directory.
  return directory + '\\';
}

std::string FieldText(const uint8_t* field, size_t width) {
  size_t length = 0;
  while (length < width && field[length] != 0) ++length;
  return std::string(field, field + length);
}

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find(' ', from);
    if (end == std::string::npos) end = text.size();
    if (end > from) words.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return words;
}

std::string JoinWithBlanks(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

std::string SizeText(int64_t size, bool inRow) {
  if (size < 0) return "   N/A ";
  if (size >= 1000) {
    // The tenth is cut, not rounded: 1999 gives 1999 / 100 % 10 = 9 and so 1.9K.
    return std::to_string(size / 1000) + "." + std::to_string(size / 100 % 10) + "K";
  }
  return std::to_string(size) + (inRow ? " " : "");
}

}  // namespace zelt
