#include "fido/address.h"

#include <cctype>

#include <array>

#include "fido/text.h"

namespace zelt {

namespace {

// Entry i is what eight shifts make of byte i. For 128, seven plain shifts leave 1 and the eighth
// turns it into 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

size_t AddressList::Count() const {
  size_t count = 0;
  while (count < entries.size() && entries[count].zone != 0) ++count;
  return count;
}

void AddressList::Clear() {
  for (FidoAddress& entry : entries) entry = FidoAddress{};
}

void AddressList::SetAll() {
  Clear();
  // Zone -1 is not 0, so Count returns 1 after this; a list without capacity stays empty.
  if (!entries.empty()) entries[0].zone = -1;
}

FidoAddress ParseAddress(const std::string& text) {
  FidoAddress address;
  // Without a colon or a slash the text is no full address; the parts that are missing stay 0.
  size_t at = 0;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    address.zone = ReadDecimal16(text, 0);
    at = colon + 1;
  }
  const size_t slash = text.find('/', at);
  if (slash == std::string::npos) return address;
  address.net = ReadDecimal16(text, at);
  at = slash + 1;
  // A sign belongs to the node number, so a negative node does not leave its digits behind.
  size_t digits = at < text.size() && (text[at] == '-' || text[at] == '+') ? 1 : 0;
  while (at + digits < text.size() && IsDigit(text[at + digits])) ++digits;
  address.node = ReadDecimal16(text, at);
  // In "2:5020/1x7" digits is 1, so this steps over the node and the x, and the point reads 7.
  at += digits + 1;  // the character after the node, whatever it is
  if (at < text.size() && IsDigit(text[at])) address.point = ReadDecimal16(text, at);
  return address;
}

void ParseAddressList(const std::string& text, AddressList& list, const FidoAddress& base,
                      size_t capacity) {
  FidoAddress before = base;
  if (capacity > list.Capacity()) capacity = list.Capacity();
  size_t slot = list.Count();
  size_t at = 0;
  while (slot < capacity) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end;

    FidoAddress address{before.zone, before.net, before.node, 0};
    const size_t dot = word.find('.');
    if (dot != std::string::npos) {
      address.point = ReadDecimal16(word, dot + 1);
      word.resize(dot);
    }
    if (!word.empty()) {
      const size_t slash = word.find('/');
      if (slash == std::string::npos) {
        address.node = ReadDecimal16(word);
      } else {
        address.node = ReadDecimal16(word, slash + 1);
        if (slash > 0) {
          const size_t colon = word.find(':');
          if (colon == std::string::npos || colon > slash) {
            address.net = ReadDecimal16(word);
          } else {
            address.zone = ReadDecimal16(word);
            address.net = ReadDecimal16(word, colon + 1);
          }
        }
      }
    }
    list.entries[slot++] = address;
    before = address;
  }
}

std::string FormatAddress(const FidoAddress& address, bool withPoint) {
  std::string text = StringPrintf("%d:%d/%d", address.zone, address.net, address.node);
  if (withPoint) text += StringPrintf(".%d", address.point);
  return text;
}

uint32_t Crc32(const void* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  // A null pointer gives the start value, as zero length does, whatever length says.
  if (data == nullptr) return crc;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

std::string AddressHashName(const FidoAddress& address) {
  const std::string text = FormatAddress(address, address.point != 0);
  return StringPrintf("%X", Crc32(text.data(), text.size()));
}

std::string FormatAddressUnsigned(const FidoAddress& a) {
  // Without the cast, -1 would print as "-1" and not as 65535.
  auto word = [](int16_t value) { return std::to_string(static_cast<uint16_t>(value)); };
  return word(a.zone) + ":" + word(a.net) + "/" + word(a.node) + "." + word(a.point);
}

namespace {

// Reads a run of digits at text[at]; false when there is none.
bool Digits(const std::string& text, size_t& at) {
  size_t start = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  return at > start;
}

}  // namespace

bool IsAddressText(const std::string& text) {
  // The full form and its short forms: 2:5020/1.5, 5020/1, 1, .5 and their mixes.
  if (text.empty() || text.size() > 29) return false;
  const size_t colon = text.find(':');
  const size_t slash = text.find('/');
  size_t at = 0;
  if (colon != std::string::npos) {
    // A zone only goes with a net.
    if (!Digits(text, at) || at != colon || slash == std::string::npos) return false;
    ++at;
  }
  if (slash != std::string::npos) {
    if (!Digits(text, at) || at != slash) return false;
    ++at;
    if (!Digits(text, at)) return false;
  } else {
    Digits(text, at);
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (!Digits(text, at)) return false;
  }
  return at == text.size();
}

}  // namespace zelt
