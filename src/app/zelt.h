// The program entry that main() and the tests call.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"
#include "run/run_context.h"

namespace zelt {

// args[0] is the program path. Gives the exit status (0, or -1 after a failure).
int RunZelt(Host& host, Flavour flavour, const std::vector<std::string>& args);

}  // namespace zelt
