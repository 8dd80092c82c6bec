// The modes in the order the run sequence calls them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

void ScanNetmailMode(RunContext& ctx);
// CreatePassList, KillOldAttaches, KillUnattachedPassFiles.
void KillMode(RunContext& ctx);
void TouchMode(RunContext& ctx);
// With json, the node's queue follows as the run's document.
void ViewMode(RunContext& ctx, const FidoAddress& node, bool json);
void DeleteMode(RunContext& ctx, const FidoAddress& node, int16_t number);
void CheckMode(RunContext& ctx);
void MoveMode(RunContext& ctx, const FidoAddress& node, const std::string& path);
// True when a node was listed.
bool StatMode(RunContext& ctx, std::optional<int> days, bool json);

}  // namespace zelt
