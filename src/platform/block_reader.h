// An open file read from its current position in blocks of one size: a block at a time, or
// piece by piece (a count of bytes, a NUL-ended text) over the same blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace zelt {

class BlockReader {
 public:
  // Where the file ends for the reader: at a read that gives nothing, or already at a read
  // that gives less than it asked for (a file read in whole blocks asks no more then).
  enum class End { kAtEmptyRead, kAtShortRead };

  BlockReader(Host& host, int handle, size_t blockSize, End end = End::kAtEmptyRead);

  // The bytes held and not yet handed out, else one read of at most `most` bytes (and of no
  // more than a block). Empty at the end of the file or when the read failed.
  std::string_view NextBlock(size_t most = SIZE_MAX);
  // As NextBlock, but reads on until a whole block is held or the file ends.
  std::string_view NextFullBlock();

  // Appends up to count bytes to out; fewer only at the end of the file or on an error.
  size_t Take(size_t count, std::string& out);
  // Copies up to count bytes to out; fewer only at the end of the file or on an error.
  size_t Take(size_t count, char* out);
  // Passes one text and its NUL, appended to out when given; false when the file ends first.
  bool Text(std::string* out);

  // Bytes handed out so far.
  int64_t offset() const { return offset_; }
  // A read failed: what stands behind it was never seen.
  bool failed() const { return failed_; }

 private:
  bool Fill(size_t most);
  std::string_view Hand(size_t count);

  Host& host_;
  int handle_;
  End end_;
  std::vector<char> block_;
  size_t at_ = 0;
  size_t held_ = 0;
  int64_t offset_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace zelt
