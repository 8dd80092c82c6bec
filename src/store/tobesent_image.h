// A box's TOBESENT.$$$ as this run last read or wrote it, so that a new line at its end costs
// one append instead of a rewrite of the whole list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zelt {

struct RunContext;

struct ToBeSentImage {
  bool loaded = false;
  std::vector<std::string> lines;         // upper case, as a rewrite writes them
  std::unordered_set<std::string> texts;  // the same, for "is it listed already"
  std::vector<uint8_t> kinds;             // what the kind function of Load said of each line
  int64_t size = 0;                       // the file's size when it was last seen
  // The file holds exactly the lines, each ended by CR LF: what a rewrite would write.
  bool canonical = false;

  using KindOf = uint8_t (*)(RunContext& ctx, const std::string& line);

  // Reads the open list whole from its start; false (nothing known) on a failed read.
  bool Load(RunContext& ctx, int handle, KindOf kindOf);
  // The list as a rewrite writes it.
  std::string Encoded() const;
  void Add(size_t at, const std::string& line, uint8_t kind);
  void Forget() { *this = ToBeSentImage(); }
};

// The images of the lists a mode works on, by path; held only while that mode runs.
struct ToBeSentImages {
  std::unordered_map<std::string, ToBeSentImage> byPath;
};

}  // namespace zelt
