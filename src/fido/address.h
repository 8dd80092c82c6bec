// FidoNet node addresses: the value, its text forms, address lists and the CRC station name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelt {

struct FidoAddress {
  int16_t zone = 0;  // 0 marks a free entry; -1 in the first entry of a list means all
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;

  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// A fixed-capacity list; the first entry with zone 0 ends it.
struct AddressList {
  explicit AddressList(size_t capacity = 1) : entries(capacity) {}
  std::vector<FidoAddress> entries;  // size() is the capacity
  size_t Capacity() const { return entries.size(); }
  size_t Count() const;  // entries before the first free one
  void Clear();
  void SetAll();  // the list then matches every address
};

// True for the full form and its short forms: [[zone:]net/]node[.point] or .point.
bool IsAddressText(const std::string& text);
// Strict full form zone:net/node[.point].
FidoAddress ParseAddress(const std::string& text);
// Appends the words of text (full or short forms) to list, up to its capacity. A short form
// takes its missing parts from the address before it, the first one from base (its point
// aside).
void ParseAddressList(const std::string& text, AddressList& list, const FidoAddress& base,
                      size_t capacity);
std::string FormatAddress(const FidoAddress& address, bool withPoint);
// zone:net/node.point with each number as an unsigned 16-bit value, as the console shows them.
std::string FormatAddressUnsigned(const FidoAddress& address);
// CRC-32 (reflected 0xEDB88320), started at 0xFFFFFFFF, no final inversion.
uint32_t Crc32(const void* data, size_t length);
// Upper-case hexadecimal CRC of FormatAddress(address, point != 0), no leading zeros.
std::string AddressHashName(const FidoAddress& address);

}  // namespace zelt
