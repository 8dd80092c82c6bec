#include "run/modes.h"

#include "maint/kill_mode.h"
#include "run/run_context.h"

namespace zelt {

// Each mode joins here as its subsystem lands.
void ScanNetmailMode(RunContext&) {}
void KillMode(RunContext& ctx) {
  KillAttachesAndPassFiles(ctx);
}
void TouchMode(RunContext&) {}
void ViewMode(RunContext&, const FidoAddress&) {}
void DeleteMode(RunContext&, const FidoAddress&, int16_t) {}
void CheckMode(RunContext&) {}
void MoveMode(RunContext&, const FidoAddress&, const std::string&) {}

}  // namespace zelt
