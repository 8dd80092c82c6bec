#include "store/flag_text.h"

#include "platform/block_reader.h"
#include "platform/host.h"

namespace zelt {

std::string BusyFlagText(Flavour flavour) {
  return std::string("ZELT v") + kVersion + " for " + PlatformWord(flavour);
}

bool IsZeltFlagText(const std::string& text) {
  return text == BusyFlagText(Flavour::kDos) || text == BusyFlagText(Flavour::kOs2);
}

std::string ReadFlagText(Host& host, int handle) {
  // A flag text is short: a longer file is no flag of ours, and is not read to its end.
  constexpr size_t kFlagBlock = 64;
  std::string text;
  if (host.Seek(handle, 0, SeekFrom::kStart) != 0) return text;
  BlockReader in(host, handle, kFlagBlock);
  for (std::string_view block = in.NextBlock(); !block.empty() && text.size() <= kFlagBlock;
       block = in.NextBlock()) {
    text.append(block);
  }
  return text;
}
}  // namespace zelt
