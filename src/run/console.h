// Console texts beyond plain lines: progress that only a terminal shows, and the hint that
// names a drive mapping when a path on that drive could not be used.
#pragma once

#include <string>

namespace zelt {

class Host;
struct RunContext;

// A progress text (a line that the next one overwrites, or the blanks that clear it);
// written only to a terminal, so mailed output of a scheduled run holds none.
void ConsoleProgress(Host& host, const std::string& text);

// After a line that reported a failure on path: why its drive cannot be used, once a run.
void TellDriveProblem(RunContext& ctx, const std::string& path);

}  // namespace zelt
