// -VIEW: the table of a node's recorded attaches, normal box then hold box.
#pragma once

#include "fido/address.h"

namespace zelt {

struct RunContext;

// Prints the table on the console, in the log with FULLLOG, and into the answer file when
// answerHandle is not 0.
void ViewAttaches(RunContext& ctx, const FidoAddress& address, int answerHandle);

}  // namespace zelt
