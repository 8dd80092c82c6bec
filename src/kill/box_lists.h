// Every box a list of ZELT's may stand in, and the entries a box's list holds: -KILL looks
// at lists that no base names as well, for a line still wants its file.
#pragma once

#include <string>
#include <vector>

#include "store/node_paths.h"

namespace zelt {

struct RunContext;

struct StationBoxes {
  std::vector<BoxPaths> boxes;  // the directories under FILEBOXES with a box name, then the
                                // directory of every NODE line, each once
  int error = 0;                // why FILEBOXES could not be searched to its end, or 0
};

StationBoxes AllBoxes(RunContext& ctx);

}  // namespace zelt
