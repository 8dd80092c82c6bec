/*
 * Puts a DEBUG log line before the lookups in the run's settings, which do the real work.
 */
#include "run/node_lookup.h"

#include "run/log.h"
#include "run/run_context.h"

namespace zelt {

int32_t NodeLookup(RunContext& ctx, int kind, const FidoAddress& address) {
  LogDebug(ctx, "Getting node parameters\r\n");
  return NodeLookup(ctx.settings, kind, address);
}

std::string OwnBoxDirectory(RunContext& ctx, const FidoAddress& address) {
  // Goes through the logging overload above, so finding a box directory leaves its one log line
  // too.
  int32_t row = NodeLookup(ctx, kLookupRow, address);
  return RowDirectory(ctx.settings, row);
}

const std::string& NodePassword(RunContext& ctx, const FidoAddress& address) {
  LogDebug(ctx, "Getting node parameters\r\n");
  return NodePassword(ctx.settings, address);
}

}  // namespace zelt
