#include "run/modes.h"

#include "run/run_context.h"
#include "scan/netmail_scan.h"

namespace zelt {

// Each mode joins here as its subsystem lands.
void ScanNetmailMode(RunContext& ctx) {
  ScanNetmail(ctx);
}
void KillMode(RunContext&) {}
void TouchMode(RunContext&) {}
void ViewMode(RunContext&, const FidoAddress&) {}
void DeleteMode(RunContext&, const FidoAddress&, int16_t) {}
void CheckMode(RunContext&) {}
void MoveMode(RunContext&, const FidoAddress&, const std::string&) {}

}  // namespace zelt
