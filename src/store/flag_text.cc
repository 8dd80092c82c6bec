/*
 * Builds the busy flag's text, recognises that of either build, and reads one back from an open
 * handle.
 */
#include "store/flag_text.h"

#include "platform/host.h"

namespace zelt {

std::string BusyFlagText(Flavour flavour) {
  return std::string("ZELT v") + kVersion + " for " + PlatformWord(flavour);
}

bool IsZeltFlagText(const std::string& text) {
  return text == BusyFlagText(Flavour::kDos) || text == BusyFlagText(Flavour::kOs2);
}

std::string ReadFlagText(Host& host, int handle) {
  char buffer[64];
  std::string text;
  if (host.Seek(handle, 0, SeekFrom::kStart) != 0) return text;
  for (;;) {
    int32_t got = host.Read(handle, buffer, sizeof buffer);
    // Checked before appending, so at most 128 bytes are kept. A read error ends the text like the
    // end of the file.
    if (got <= 0 || text.size() > sizeof buffer) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}
}  // namespace zelt
