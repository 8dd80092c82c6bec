// Little-endian fields of the fixed binary layouts, read and written byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelt {

// Stores and loads integers low byte first by shifting, so the result does not depend on the byte
// order of the machine. The signed forms cast and pass through the unsigned ones; callers must
// make sure that the two or four bytes at offset exist.
inline void Put16(uint8_t* bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFFu);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutSigned16(uint8_t* bytes, size_t offset, int16_t value) {
  Put16(bytes, offset, static_cast<uint16_t>(value));
}

inline void Put32(uint8_t* bytes, size_t offset, uint32_t value) {
  // 0x01020304 is stored as 4, 3, 2, 1.
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutSigned32(uint8_t* bytes, size_t offset, int32_t value) {
  Put32(bytes, offset, static_cast<uint32_t>(value));
}

inline uint16_t Get16(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The bytes FE FF load as 0xFFFE, which the cast turns into -2.
inline int16_t GetSigned16(const uint8_t* bytes, size_t offset) {
  return static_cast<int16_t>(Get16(bytes, offset));
}

inline uint32_t Get32(const uint8_t* bytes, size_t offset) {
  // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

inline int32_t GetSigned32(const uint8_t* bytes, size_t offset) {
  return static_cast<int32_t>(Get32(bytes, offset));
}

}  // namespace zelt
