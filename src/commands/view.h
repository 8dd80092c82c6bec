// -VIEW: the table of a node's recorded attaches, normal box then hold box.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

// Prints the table on the console, in the log with FULLLOG, and into the answer file when
// answerHandle is not 0.
void ViewAttaches(RunContext& ctx, const FidoAddress& address, int answerHandle);

// An entry as tables and logs show it: over 40 characters, its first 3, "...." and its
// last 35.
std::string ShownEntryName(const std::string& entry);

}  // namespace zelt
