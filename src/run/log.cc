#include "run/log.h"

#include "fido/text.h"
#include "run/failure_lines.h"
#include "run/run_context.h"

namespace zelt {

void LogWrite(RunContext& ctx, const std::string& text) {
  if (ctx.logHandle < 0 || text.empty()) return;
  // A failed or short write to the log is ignored; the run goes on.
  ctx.host.Write(ctx.logHandle, text.data(), static_cast<int32_t>(text.size()));
}

std::string LogStampText(int hour, int minute, int second) {
  return StringPrintf("# %02d:%02d:%02d  ", hour, minute, second);
}

void LogLine(RunContext& ctx, const std::string& text) {
  if (IsFailureLine(text)) ctx.failureReported = true;
  // Stamp and text in one write: one call, and no stamp left without its line.
  if (ctx.logHandle < 0) return;
  HostTime now = ctx.host.Now();
  LogWrite(ctx, LogStampText(now.hour, now.minute, now.second) + text);
}

void LogDebug(RunContext& ctx, const std::string& text) {
  if (ctx.settings.DEBUG) LogWrite(ctx, text);
}

void WriteToHandle(RunContext& ctx, const std::string& text, int handle) {
  if (handle == 0 || text.empty()) return;
  const auto size = static_cast<int32_t>(text.size());
  if (ctx.host.Write(handle, text.data(), size) != size) {
    const int error = ctx.host.LastError();
    ctx.cutWrites.emplace(handle, error != 0 ? error : dos_error::kGeneralFailure);
  }
}

}  // namespace zelt
