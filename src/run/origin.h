// The own address that a netmail of ours to a downlink comes from.
#pragma once

#include <optional>

#include "fido/address.h"

namespace zelt {

struct RunContext;

// writtenTo when it is one of ours (ADDRESS or an AKA, all four numbers, point included), else
// the first own address (ADDRESS, then the AKA lines in order) in node's zone, else ADDRESS. So
// a node in several networks answers each from the network it lives in, and a tosser routes the
// message by its zone.
FidoAddress OriginFor(const RunContext& ctx, const FidoAddress& node,
                      const std::optional<FidoAddress>& writtenTo = std::nullopt);

}  // namespace zelt
