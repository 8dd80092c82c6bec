#include "fido/box_name.h"

namespace zelt {

namespace {

// A negative number gives negative quotients, which have no base-32 character; they are
// brought into 0-31 so that a name never holds a separator, a dot or a wildcard.
char Base32Digit(int value) {
  const int digit = ((value % 32) + 32) % 32;
  return static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
}

// Names are matched without regard to case, so a base named in lower case is read alike.
char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

int DigitValue(char c) {
  c = UpperAscii(c);
  return c >= 'A' ? c - 55 : c - 48;
}

bool IsBase32Digit(char c) {
  c = UpperAscii(c);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'V');
}

void AppendThree(std::string& code, int16_t value) {
  code += Base32Digit(value / 1024);
  code += Base32Digit(value / 32);
  code += Base32Digit(value);
}

}  // namespace

std::string BoxCode(const FidoAddress& address) {
  std::string code;
  code.reserve(11);
  AppendThree(code, address.zone);
  AppendThree(code, address.net);
  AppendThree(code, address.node);
  code += Base32Digit(address.point / 32);
  code += Base32Digit(address.point);
  return code;
}

std::string BoxName(const FidoAddress& address) {
  const std::string code = BoxCode(address);
  return code.substr(1, 8) + "." + code.substr(9, 2);
}

FidoAddress BoxAddress(const std::string& name) {
  FidoAddress address;
  if (name.size() <= 10) return address;
  auto v = [&name](size_t i) { return DigitValue(name[i]); };
  address.zone = static_cast<int16_t>(v(0) * 32 + v(1));
  address.net = static_cast<int16_t>(v(2) * 1024 + v(3) * 32 + v(4));
  address.node = static_cast<int16_t>(v(5) * 1024 + v(6) * 32 + v(7));
  address.point = static_cast<int16_t>(v(9) * 32 + v(10));
  return address;
}

bool IsBoxName(const std::string& name) {
  if (name.size() != 11 && !(name.size() == 12 && UpperAscii(name[11]) == 'H')) return false;
  for (size_t i = 0; i < 11; ++i) {
    if (i == 8 ? name[i] != '.' : !IsBase32Digit(name[i])) return false;
  }
  return true;
}

}  // namespace zelt
