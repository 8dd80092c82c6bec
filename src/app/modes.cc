/*
 * Passes each mode on to its subsystem with the one shared RunContext; viewing alone adds a second
 * step, and the queue report alone hands a result back.
 */
#include "app/modes.h"

#include "commands/check.h"
#include "commands/delete.h"
#include "commands/move.h"
#include "commands/touch.h"
#include "commands/view.h"
#include "kill/kill_mode.h"
#include "run/run_context.h"
#include "scan/netmail_scan.h"
#include "stat/queue_report.h"

namespace zelt {

// Each mode of the command line handed to the entry of its subsystem.
void ScanNetmailMode(RunContext& ctx) {
  ScanNetmail(ctx);
}
void KillMode(RunContext& ctx) {
  KillAttachesAndPassFiles(ctx);
}
void TouchMode(RunContext& ctx) {
  TouchBoxes(ctx);
}
void ViewMode(RunContext& ctx, const FidoAddress& node, bool json) {
  ViewAttaches(ctx, node, 0);
  // RunModes passes json as false when -STAT is also asked for, so that the report's document is
  // the only one on standard output.
  if (json) ctx.host.Document(QueueDocument(ctx, {ReadNodeQueue(ctx, node)}));
}
void DeleteMode(RunContext& ctx, const FidoAddress& node, int16_t number) {
  DeleteAttaches(ctx, node, number, std::nullopt);
}
void CheckMode(RunContext& ctx) {
  CheckBases(ctx);
}
void MoveMode(RunContext& ctx, const FidoAddress& node, const std::string& path) {
  MoveAttaches(ctx, node, path);
}
// The caller turns true into status 1 only when days were given.
bool StatMode(RunContext& ctx, std::optional<int> days, bool json) {
  return ReportQueues(ctx, days, json);
}

}  // namespace zelt
