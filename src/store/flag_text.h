// The text ZELT writes into its busy flag and into the flag of each station it works on, and
// how a station's flag is put in place.
#pragma once

#include <string>

#include "run/run_context.h"

namespace zelt {

class Host;

// What a running ZELT writes into its flag.
std::string BusyFlagText(Flavour flavour);
// True for the text of either build's flag.
bool IsZeltFlagText(const std::string& text);
// The text of an open flag, read from its start (no more than a flag's text holds).
std::string ReadFlagText(Host& host, int handle);

// Writes text whole into scratch (one a stopped run left is ours all the same), puts it on
// disk, then moves it to flag only where no file of that name stands, so that a stop never
// leaves a flag the next run cannot tell for ZELT's own. 0 with taken set when a file of the
// flag's name stood, or the error of the step that failed; no scratch is left either way.
int PlaceFlag(RunContext& ctx, const std::string& scratch, const std::string& flag,
              const std::string& text, bool& taken);
// The log line of a station skipped because its flag could not be made.
void LogFlagFailure(RunContext& ctx, const std::string& flag, int error);

}  // namespace zelt
