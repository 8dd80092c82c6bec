// The run's log: raw text writes and the "# HH:MM:SS  " stamp.
#pragma once

#include <string>

namespace zelt {

struct RunContext;

// Writes text as it stands; nothing while the log is closed.
void LogWrite(RunContext& ctx, const std::string& text);
// A stamp of the time now, then text, in one write.
void LogLine(RunContext& ctx, const std::string& text);
// LogWrite only when DEBUG is on.
void LogDebug(RunContext& ctx, const std::string& text);
// Writes text to an open file; nothing when handle is 0. A write that does not go whole is
// noted in the context's cutWrites.
void WriteToHandle(RunContext& ctx, const std::string& text, int handle);
// The stamp text for a time, "# 09:05:03  ".
std::string LogStampText(int hour, int minute, int second);

}  // namespace zelt
