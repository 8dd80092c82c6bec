// binkd's busy marks beside a station's flow file: "NNNNnnnn.bsy" while a session or another
// program works with the station, "NNNNnnnn.csy" while binkd calls it. ZELT takes the busy
// mark itself while it reads or changes the station's flow file.
#pragma once

#include <optional>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;
enum class StationLock;

// What ZELT writes into its busy mark: its process id, as binkd writes its own, and " ZELT".
std::string BusyMarkText(int pid);
// The process id of a mark of ZELT's, none for a mark of any other program.
std::optional<int> ZeltMarkProcess(const std::string& text);

// 0 when the look could be made, online set when a busy or call mark of the station stands.
int LookForBusyMarks(RunContext& ctx, const FidoAddress& station, bool& online);
// Makes the directories of the station's flow file when missing, then takes its busy mark:
// written whole beside it and moved to its name only where no file of that name stands. A mark
// a ZELT that no longer runs left is removed first. Then a call mark still means online.
StationLock TakeBusyMark(RunContext& ctx, const FidoAddress& station);
void DropBusyMark(RunContext& ctx, const FidoAddress& station);
// Removes the busy marks that ZELT runs which no longer run left in the outbounds, and the
// scratch a stopped run left beside them.
void RemoveLeftBusyMarks(RunContext& ctx);

}  // namespace zelt
