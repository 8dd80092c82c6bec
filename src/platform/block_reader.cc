/*
 * Reads a handle through one block buffer and hands out its bytes as blocks, counted runs or
 * zero-ended texts. All of these share one position, so calls may be mixed. The views point into
 * the buffer, and the next read overwrites them.
 */
#include "platform/block_reader.h"

#include <algorithm>
#include <cstring>

namespace zelt {

BlockReader::BlockReader(Host& host, int handle, size_t blockSize, End end)
    : host_(host), handle_(handle), end_(end), block_(blockSize) {}

bool BlockReader::Fill(size_t most) {
  // Bytes still held go out before the end is looked at, so a short last read is not lost.
  if (at_ < held_) return true;
  if (ended_) return false;
  const size_t want = std::min(most, block_.size());
  const int32_t got = host_.Read(handle_, block_.data(), static_cast<int32_t>(want));
  at_ = 0;
  held_ = got > 0 ? static_cast<size_t>(got) : 0;
  if (got < 0) failed_ = true;
  if (got <= 0 || (end_ == End::kAtShortRead && held_ < want)) ended_ = true;
  return held_ > 0;
}

std::string_view BlockReader::Hand(size_t count) {
  const std::string_view bytes(block_.data() + at_, count);
  at_ += count;
  offset_ += static_cast<int64_t>(count);
  return bytes;
}

std::string_view BlockReader::NextBlock(size_t most) {
  if (!Fill(most)) return {};
  return Hand(std::min(most, held_ - at_));
}

std::string_view BlockReader::NextFullBlock() {
  // Reads on until the block is full: with a block of 1500, reads of 1000 and 500 give one view.
  // Bytes left from an earlier call are handed out alone, without a new read.
  if (at_ == held_) {
    at_ = held_ = 0;
    while (held_ < block_.size() && !ended_) {
      const int32_t got =
          host_.Read(handle_, block_.data() + held_, static_cast<int32_t>(block_.size() - held_));
      if (got < 0) failed_ = true;
      if (got <= 0) {
        ended_ = true;
      } else {
        held_ += static_cast<size_t>(got);
      }
    }
    // A block that stays short is the end of the file, whatever the last read gave.
    if (held_ < block_.size()) ended_ = true;
  }
  return Hand(held_ - at_);
}

size_t BlockReader::Take(size_t count, std::string& out) {
  size_t taken = 0;
  // A result below count means that the input ended or a read failed.
  while (taken < count && Fill(SIZE_MAX)) {
    const std::string_view part = Hand(std::min(count - taken, held_ - at_));
    out.append(part);
    taken += part.size();
  }
  return taken;
}

size_t BlockReader::Take(size_t count, char* out) {
  size_t taken = 0;
  while (taken < count && Fill(SIZE_MAX)) {
    const std::string_view part = Hand(std::min(count - taken, held_ - at_));
    std::memcpy(out + taken, part.data(), part.size());
    taken += part.size();
  }
  return taken;
}

bool BlockReader::Text(std::string* out) {
  while (Fill(SIZE_MAX)) {
    const char* start = block_.data() + at_;
    const size_t left = held_ - at_;
    const auto* nul = static_cast<const char*>(std::memchr(start, 0, left));
    // The zero is counted in, so it is consumed and appended too. A text running over the buffer's
    // end is gathered part by part; without a zero the result is false, though out holds what was
    // read.
    const size_t part = nul != nullptr ? static_cast<size_t>(nul - start) + 1 : left;
    const std::string_view bytes = Hand(part);
    if (out != nullptr) out->append(bytes);
    if (nul != nullptr) return true;
  }
  return false;
}

}  // namespace zelt
