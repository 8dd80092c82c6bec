// -MOVE: handing everything that waits for one node over into a directory.
#pragma once

#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

// Moves or copies the node's recorded attaches into path, then its box packets and
// netmail; lists and boxes go only when nothing failed.
void MoveAttaches(RunContext& ctx, const FidoAddress& address, const std::string& path);

// Puts the packet source into directory: moved when the directory has no packet of its
// name, else its messages are appended to that packet and the source deleted; the step is
// noted in notePath while it is in flight. True when the source has left (or was not there).
bool MovePacket(RunContext& ctx, const std::string& source, const std::string& directory,
                const std::string& notePath);

}  // namespace zelt
