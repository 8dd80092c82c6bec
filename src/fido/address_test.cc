#include "fido/address.h"

#include <gtest/gtest.h>

#include <string>

namespace zelt {
namespace {

TEST(AddressTest, ParseAddress) {
  struct Case {
    const char* text;
    FidoAddress expected;
  };
  // The odd cases fix the lenient parts: one character of any kind may stand between node and
  // point, a point must start with a digit, and text without a slash yields the zone at most.
  const Case cases[] = {
      {"2:5020/1", {2, 5020, 1, 0}},  {"2:5020/1.5", {2, 5020, 1, 5}},
      {"2:5020/1,", {2, 5020, 1, 0}}, {"2:5020/1x7", {2, 5020, 1, 7}},
      {"2:5020/1.", {2, 5020, 1, 0}}, {"2:5020/1.x", {2, 5020, 1, 0}},
      {"1:-2/-3", {1, -2, -3, 0}},    {"2:5020/52.100", {2, 5020, 52, 100}},
      {"2:5020/", {2, 5020, 0, 0}},   {"", {0, 0, 0, 0}},
      {"5020/1", {0, 5020, 1, 0}},    {"2:5020", {2, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAddress(c.text), c.expected) << c.text;
}

std::vector<FidoAddress> Parsed(const std::string& text, size_t capacity = 10) {
  AddressList list(capacity);
  ParseAddressList(text, list, {2, 5020, 0, 0}, capacity);
  return std::vector<FidoAddress>(list.entries.begin(),
                                  list.entries.begin() + static_cast<long>(list.Count()));
}

TEST(AddressTest, ParseAddressListShortForms) {
  struct Case {
    const char* text;
    std::vector<FidoAddress> expected;
  };
  // "2:5020" has no slash, so it is read as a bare node and its leading 2 becomes the node. "/7"
  // keeps the net, because nothing stands before the slash.
  const Case cases[] = {
      {"1", {{2, 5020, 1, 0}}},
      {"1 2 .5 5030/7 3:100/1",
       {{2, 5020, 1, 0}, {2, 5020, 2, 0}, {2, 5020, 2, 5}, {2, 5030, 7, 0}, {3, 100, 1, 0}}},
      {"2:5020", {{2, 5020, 2, 0}}},
      {"/7", {{2, 5020, 7, 0}}},
      {"3:100/1 .2 5", {{3, 100, 1, 0}, {3, 100, 1, 2}, {3, 100, 5, 0}}},
      {"5030/7.1 9", {{2, 5030, 7, 1}, {2, 5030, 9, 0}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << c.text;
}

TEST(AddressTest, ParseAddressListStopsAtCapacity) {
  AddressList list(10);
  for (int16_t i = 0; i < 9; ++i) list.entries[static_cast<size_t>(i)] = {2, 5020, i, 0};
  ParseAddressList("100 101 102", list, {2, 5020, 0, 0}, 10);
  EXPECT_EQ(list.Count(), 10u);
  EXPECT_EQ(list.entries[9], (FidoAddress{2, 5020, 100, 0}));

  AddressList one(1);
  ParseAddressList("5 6", one, {2, 5020, 0, 0}, 1);
  EXPECT_EQ(one.entries[0], (FidoAddress{2, 5020, 5, 0}));
  ParseAddressList("7", one, {2, 5020, 0, 0}, 1);
  EXPECT_EQ(one.entries[0], (FidoAddress{2, 5020, 5, 0}));
}

TEST(AddressTest, ParseAddressListAppendsAfterExistingEntries) {
  AddressList list(5);
  ParseAddressList("1 2", list, {2, 5020, 0, 0}, 5);
  ParseAddressList("3", list, {1, 100, 0, 0}, 5);
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.entries[2], (FidoAddress{1, 100, 3, 0}));
}

TEST(AddressTest, AddressListClearAndSetAll) {
  AddressList list(3);
  ParseAddressList("1 2 3", list, {2, 5020, 0, 0}, 3);
  EXPECT_EQ(list.Count(), 3u);
  list.SetAll();
  EXPECT_EQ(list.entries[0].zone, -1);
  EXPECT_EQ(list.entries[1], FidoAddress{});
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}

TEST(AddressTest, FormatAddress) {
  EXPECT_EQ(FormatAddress({2, 5020, 1, 0}, true), "2:5020/1.0");
  EXPECT_EQ(FormatAddress({2, 5020, 1, 0}, false), "2:5020/1");
  EXPECT_EQ(FormatAddress({2, 5020, 1, 5}, false), "2:5020/1");
  EXPECT_EQ(FormatAddress({-1, -2, -3, -4}, true), "-1:-2/-3.-4");
  // The console form always shows the point and reads each number unsigned.
  EXPECT_EQ(FormatAddressUnsigned({2, 5020, 1, 0}), "2:5020/1.0");
  EXPECT_EQ(FormatAddressUnsigned({-1, -2, 3, 4}), "65535:65534/3.4");
}

TEST(AddressTest, Crc32) {
  EXPECT_EQ(Crc32("abc", 3), 0xCADBBE3Du);
  EXPECT_EQ(Crc32("", 0), 0xFFFFFFFFu);
  // The length of 5 shows that null is checked before a byte is read.
  EXPECT_EQ(Crc32(nullptr, 5), 0xFFFFFFFFu);
  // The usual check value is the inverted result.
  EXPECT_EQ(~Crc32("123456789", 9), 0xCBF43926u);
}

TEST(AddressTest, AddressHashName) {
  EXPECT_EQ(AddressHashName({2, 5020, 1, 0}), "993B4DFF");  // from "2:5020/1"
  EXPECT_EQ(AddressHashName({2, 5020, 1, 5}), "C6FD946B");  // from "2:5020/1.5"
  // The full 32-bit value is 00321C45.
  EXPECT_EQ(AddressHashName({2, 5020, 2, 0}), "321C45");    // no leading zeros
}

TEST(AddressTest, AddressTexts) {
  for (const char* good : {"2:5020/1", "2:5020/1.5", "5020/1", "1", ".5", "1.5", "5020/1.0"}) {
    EXPECT_TRUE(IsAddressText(good)) << good;
  }
  for (const char* bad : {"", "ABC", "2:", "2:5020", "/1", "5020/", "1.", "2:5020/1/3", "1..2",
                          "1234567890123456789012345678901234567890"}) {
    EXPECT_FALSE(IsAddressText(bad)) << bad;
  }
}

}  // namespace
}  // namespace zelt
