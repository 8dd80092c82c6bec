// Making the directories the boxes and the moves need.
#pragma once

#include <string>

namespace zelt {

struct RunContext;
struct NodeSession;

// Makes directory unless it is there already (DOS reports one that exists with 5): 0 when it
// stands, else the DOS error. A directory the session has made or found is not made again.
int MakeDirectoryThere(RunContext& ctx, const std::string& directory, NodeSession& session);

}  // namespace zelt
