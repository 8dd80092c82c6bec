// ZELT.BSY in FLAGS: made when a run starts, held locked while it runs, deleted at its end.
#pragma once

#include <string>

#include "run/run_context.h"
#include "store/flag_text.h"

namespace zelt {

class Host;

struct BusyFlag {
  int handle = -1;         // the open, locked flag while the run holds it
  bool refused = false;    // another run holds the flag, or it is not ours to take
  bool takenOver = false;  // the flag of a run that was stopped dead is now this run's
};

// Makes the flag, or takes over the flag of a stopped run: one that holds exactly ZELT's own
// flag text and that no live process has locked. Its text is on disk before the flag is
// published (unless NOSYNC), and says which flavour of ZELT runs.
BusyFlag TakeBusyFlag(RunContext& ctx, const std::string& path);

// Deletes the flag, then lets go of its lock.
void ReleaseBusyFlag(Host& host, BusyFlag& flag, const std::string& path);

}  // namespace zelt
