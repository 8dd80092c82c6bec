// Making the directories the boxes and the moves need.
#pragma once

#include <string>

namespace zelt {

struct RunContext;

// Makes directory unless it is there already (DOS reports one that exists with 5): 0 when it
// stands, else the DOS error.
int MakeDirectoryThere(RunContext& ctx, const std::string& directory);

}  // namespace zelt
