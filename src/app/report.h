// The final report of a run's counters.
#pragma once

#include <string>

#include "run/run_context.h"

namespace zelt {

// "Total:12    Killed:0     Old killed:3": each counter but the last padded to 6 characters.
std::string MessagesLine(const RunCounters& counters);
// "Moved:0     Killed:0     Attach killed:0     Touched:0".
std::string FilesLine(const RunCounters& counters);

}  // namespace zelt
