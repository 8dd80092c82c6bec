/*
 * Picks an own address by going through one ordered list, first for an exact match and then for a
 * zone.
 */
#include "run/origin.h"

#include <vector>

#include "config/settings.h"
#include "run/run_context.h"

namespace zelt {

namespace {

// ADDRESS first, then the AKAs up to the first free entry.
std::vector<FidoAddress> OwnAddresses(const Settings& settings) {
  std::vector<FidoAddress> own{settings.mainAddress};
  for (const FidoAddress& aka : settings.AKA.entries) {
    if (aka.zone == 0) break;
    own.push_back(aka);
  }
  return own;
}

}  // namespace

FidoAddress OriginFor(const RunContext& ctx, const FidoAddress& node,
                      const std::optional<FidoAddress>& writtenTo) {
  const std::vector<FidoAddress> own = OwnAddresses(ctx.settings);
  if (writtenTo) {
    for (const FidoAddress& address : own) {
      if (address == *writtenTo) return address;
    }
  }
  // The net plays no part: with ADDRESS 2:5030/777 and AKA 2:5020/1234.77, node 2:5020/1 gets
  // 2:5030/777, the first in zone 2.
  for (const FidoAddress& address : own) {
    if (address.zone == node.zone) return address;
  }
  return ctx.settings.mainAddress;
}

}  // namespace zelt
