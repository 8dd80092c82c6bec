// What this run knows of files it wrote itself, kept by the mode that runs for all its work:
// without it every look reads the files, as a fresh run would.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zelt {

struct RunFiles {
  // Size of each packet (path in upper case) as this run's last append left it whole, so
  // that the next append to it need not read it through again.
  std::map<std::string, int64_t> packetEnds;
  // Entries in NEW that a live record names in any base, read through once when first asked
  // for and grown by every record this run writes, so that asking for each attach stays cheap.
  std::optional<std::set<std::string>> liveEntries;
};

}  // namespace zelt
