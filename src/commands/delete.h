// -DEL and the robot's delete request: freeing a node's recorded attaches.
#pragma once

#include <optional>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

// Without a mask numberOrHandle is the attach number counted across the normal and hold
// base (0 frees all of them); with a mask it is the answer file handle and every attach
// whose name matches the mask is freed.
void DeleteAttaches(RunContext& ctx, const FidoAddress& address, int numberOrHandle,
                    const std::optional<std::string>& mask);

}  // namespace zelt
