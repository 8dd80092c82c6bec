// Small text helpers shared by every subsystem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelt {

// ASCII letters only.
std::string ToUpper(std::string text);
void ToUpperInPlace(std::string& text);
// Signed 16-bit decimal: leading blanks and a sign allowed, stops at the first non-digit,
// no digits give 0. Wraps like the 16-bit conversion it stands for.
int16_t ReadDecimal16(const std::string& text, size_t from = 0);
// True when ReadDecimal16 reads all of text from `from` on: blanks, a sign, at least a digit.
bool IsWholeNumber(const std::string& text, size_t from = 0);
// True when any character of text is a decimal digit.
bool HoldsDigit(const std::string& text);
// printf-style formatting into a std::string.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The part after the last backslash (all of it when there is none).
std::string FileNamePart(const std::string& path);
// The part up to and including the last backslash (empty when there is none).
std::string DirectoryPart(const std::string& path);
// Appends a backslash when the text does not end in one.
std::string WithBackslash(const std::string& directory);
// Text up to the first NUL of a fixed-width field (all of it when the field is full).
std::string FieldText(const uint8_t* field, size_t width);
// The words of text between blanks; runs of blanks make no empty words.
std::vector<std::string> SplitAtBlanks(const std::string& text);
// The words joined by single blanks.
std::string JoinWithBlanks(const std::vector<std::string>& words);
// "12.3K" from 1000 bytes on, else the number (with a blank after it in a row); a missing
// file's row shows "   N/A ".
std::string SizeText(int64_t size, bool inRow);

}  // namespace zelt
