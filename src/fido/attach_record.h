// One record of an attach base: 160 bytes naming an attached file and the day it was attached.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zelt {

inline constexpr int32_t kAttachRecordSize = 160;
inline constexpr size_t kAttachEntryWidth = 150;
inline constexpr size_t kMaxEntryLength = kAttachEntryWidth - 1;  // room for the NUL

struct AttachRecord {
  int32_t attachDate = 0;  // day number; 0 marks a free slot
  int16_t kind = 0;        // 1 arcmail, 0 any other file
  int16_t reserved1 = 0;
  int16_t reserved2 = 0;
  // The field as stored: the entry, NUL-terminated and NUL-padded. Kept whole so that a
  // record written back carries its other bytes unchanged.
  std::array<uint8_t, kAttachEntryWidth> entryField{};

  bool Live() const { return attachDate != 0; }
  // The entry up to its NUL (all 150 bytes when there is none).
  std::string Entry() const;
  // Entry padded with NUL bytes; at most kMaxEntryLength characters are kept.
  void SetEntry(const std::string& entry);
};

using AttachRecordBytes = std::array<uint8_t, kAttachRecordSize>;

AttachRecordBytes EncodeAttachRecord(const AttachRecord& record);
AttachRecord DecodeAttachRecord(const uint8_t* bytes);

}  // namespace zelt
