// File name masks with "*" and "?", as the attach deletion and the robot's %KILL use them.
#pragma once

#include <string>

namespace zelt {

// 1 when the name (the part after its last backslash) matches the whole mask, else 0. Bytes
// are compared as they stand; callers pass upper-case text. A "*" stops at the first
// occurrence of the mask character after it: there is no backtracking.
int MatchFileMask(const std::string& name, const std::string& mask);

}  // namespace zelt
