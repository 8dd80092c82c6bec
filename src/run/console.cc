/*
 * Holds back console texts that do not belong: progress when there is no terminal, and a drive
 * hint once one was printed. A path without a problem leaves driveProblemTold unset, so a later
 * path can still give the hint.
 */
#include "run/console.h"

#include "platform/host.h"
#include "run/run_context.h"

namespace zelt {

void ConsoleProgress(Host& host, const std::string& text) {
  if (host.ConsoleIsTerminal()) host.Console(text);
}

void TellDriveProblem(RunContext& ctx, const std::string& path) {
  if (ctx.driveProblemTold) return;
  const std::string problem = ctx.host.DriveProblem(path);
  if (problem.empty()) return;
  ctx.host.Console(problem);
  ctx.driveProblemTold = true;
}

}  // namespace zelt
