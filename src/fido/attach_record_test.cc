/*
 * Checks the stored layout of an attach record byte by byte, then the way back, and the reading of
 * an entry field that has no NUL.
 */
#include "fido/attach_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelt {
namespace {

TEST(AttachRecordTest, FieldsStandAtTheirOffsetsLittleEndian) {
  AttachRecord record;
  record.attachDate = 0x01020304;
  record.kind = -2;
  record.reserved1 = 0x0506;
  record.reserved2 = 0x0708;
  record.SetEntry("^C:\\BOX\\A.ZIP");
  AttachRecordBytes bytes = EncodeAttachRecord(record);
  // Distinct byte values expose a swapped order or offset; -2 is stored as FE FF.
  const uint8_t head[] = {4, 3, 2, 1, 0xFE, 0xFF, 6, 5, 8, 7};
  for (size_t i = 0; i < sizeof head; ++i) EXPECT_EQ(bytes[i], head[i]) << i;
  EXPECT_EQ(std::string(bytes.begin() + 10, bytes.begin() + 23), "^C:\\BOX\\A.ZIP");
  // The 13 characters of the entry end at byte 22, so the rest must be NUL padding.
  for (size_t i = 23; i < 160; ++i) EXPECT_EQ(bytes[i], 0) << i;

  AttachRecord back = DecodeAttachRecord(bytes.data());
  EXPECT_EQ(back.attachDate, 0x01020304);
  EXPECT_EQ(back.kind, -2);
  EXPECT_EQ(back.reserved1, 0x0506);
  EXPECT_EQ(back.reserved2, 0x0708);
  EXPECT_EQ(back.Entry(), "^C:\\BOX\\A.ZIP");
}

TEST(AttachRecordTest, FullEntryFieldWithoutNulReadsAllOfIt) {
  std::vector<uint8_t> bytes(160, 'X');
  EXPECT_EQ(DecodeAttachRecord(bytes.data()).Entry(), std::string(150, 'X'));
}

}  // namespace
}  // namespace zelt
