/*
 * Matches a file name against a mask in one pass from left to right.
 */
#include "fido/file_mask.h"

namespace zelt {

int MatchFileMask(const std::string& path, const std::string& mask) {
  const size_t slash = path.rfind('\\');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t i = 0;
  size_t j = 0;
  bool match = true;
  while (i < name.size() && j < mask.size() && match) {
    if (mask[j] == '*') {
      if (j + 1 == mask.size()) return 1;
      const size_t found = name.find(mask[j + 1], i);
      if (found == std::string::npos) return 0;
      i = found;
      // Just the star is used up; the found character is left for the next round: "*.ZIP" on
      // "AB.ZIP" goes on at the dot, with i = 2.
      ++j;
    } else if (mask[j] == '?' || mask[j] == name[i]) {
      ++i;
      ++j;
    } else {
      match = false;
    }
  }
  return i == name.size() && j == mask.size() && match ? 1 : 0;
}

}  // namespace zelt
