// A node's parameters as a run looks them up: under DEBUG every lookup is noted in the log.
#pragma once

#include <cstdint>
#include <string>

#include "config/node_table.h"
#include "fido/address.h"

namespace zelt {

struct RunContext;

// NodeLookup of the run's settings.
int32_t NodeLookup(RunContext& ctx, int kind, const FidoAddress& address);
// The node's own box directory (ending in a backslash) from its node-table row, or empty.
std::string OwnBoxDirectory(RunContext& ctx, const FidoAddress& address);
// NodePassword of the run's settings.
const std::string& NodePassword(RunContext& ctx, const FidoAddress& address);

}  // namespace zelt
