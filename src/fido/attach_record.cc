/*
 * Converts an attach record to and from its 160 stored bytes. Encode and Decode must agree on the
 * offsets: the day at 0, three 16-bit values at 4, 6 and 8, and the entry field from 10 to 159.
 */
#include "fido/attach_record.h"

#include "fido/byte_order.h"
#include "fido/text.h"

namespace zelt {

std::string AttachRecord::Entry() const {
  return FieldText(entryField.data(), entryField.size());
}

void AttachRecord::SetEntry(const std::string& entry) {
  // Clearing first keeps the tail of a longer old entry from staying behind the new one.
  entryField.fill(0);
  size_t length = entry.size() < kMaxEntryLength ? entry.size() : kMaxEntryLength;
  for (size_t i = 0; i < length; ++i) entryField[i] = static_cast<uint8_t>(entry[i]);
}

AttachRecordBytes EncodeAttachRecord(const AttachRecord& record) {
  AttachRecordBytes bytes{};
  PutSigned32(bytes.data(), 0, record.attachDate);
  PutSigned16(bytes.data(), 4, record.kind);
  PutSigned16(bytes.data(), 6, record.reserved1);
  PutSigned16(bytes.data(), 8, record.reserved2);
  for (size_t i = 0; i < kAttachEntryWidth; ++i) bytes[10 + i] = record.entryField[i];
  return bytes;
}

// The caller must supply at least kAttachRecordSize readable bytes.
AttachRecord DecodeAttachRecord(const uint8_t* bytes) {
  AttachRecord record;
  record.attachDate = GetSigned32(bytes, 0);
  record.kind = GetSigned16(bytes, 4);
  record.reserved1 = GetSigned16(bytes, 6);
  record.reserved2 = GetSigned16(bytes, 8);
  for (size_t i = 0; i < kAttachEntryWidth; ++i) record.entryField[i] = bytes[10 + i];
  return record;
}

}  // namespace zelt
