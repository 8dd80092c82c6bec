// The modes in the order the run sequence calls them.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

void ScanNetmailMode(RunContext& ctx);
// CreatePassList, KillOldAttaches, KillUnattachedPassFiles.
void KillMode(RunContext& ctx);
void TouchMode(RunContext& ctx);
void ViewMode(RunContext& ctx, const FidoAddress& node);
void DeleteMode(RunContext& ctx, const FidoAddress& node, int16_t number);
void CheckMode(RunContext& ctx);
void MoveMode(RunContext& ctx, const FidoAddress& node, const std::string& path);

}  // namespace zelt
