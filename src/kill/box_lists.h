// Every box a list of ZELT's may stand in, and the entries a box's list holds: -KILL looks
// at lists that no base names as well, for a line still wants its file.
#pragma once

#include <set>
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

// The entries of a box's list: 0 (none when the box holds no list), or the error by which
// the list cannot be read; a box directory that is gone gives 3: no list was seen missing.
int ReadListedEntries(RunContext& ctx, const std::string& listPath, std::set<std::string>& entries);

}  // namespace zelt
