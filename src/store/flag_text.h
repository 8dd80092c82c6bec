// The text ZELT writes into its busy flag and into the flag of each station it works on.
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

}  // namespace zelt
