// The least file work a run must do on a hub tree, as plain system calls: the yardstick the
// benchmark holds the program's runs against. Each works on the tree under the host
// directory c (drive C:), its directories spelled as spelling, and gives 0, or 1 after telling what
// failed on stderr.
#pragma once

#include <cstdint>
#include <string>

#include "hub_tree.h"

namespace zelt::bench {

// With sync, each works as the program does with flushing on: the files and directories a
// node group (a box's messages, a base) wrote are flushed once, before the step that relies
// on them (the group's messages deleted, a list renamed into place, files deleted).

// Per attach message, each read once and grouped by box: move its files (into NEW, or an
// arcmail bundle into the box), append its list lines and base records, append its letter to
// the box packet; then the group's messages deleted.
int LeastScan(const std::string& c, Spelling spelling, int32_t today, bool sync);

// Per base: one read of the list and of the base; every live record older than keepDays or
// no longer listed is freed, the base written back in one write, its list rewritten once
// beside it and renamed over it, the "^" files deleted; at the end the NEW files that no
// remaining record names.
int LeastKill(const std::string& c, Spelling spelling, int keepDays, int32_t today, bool sync);

// Per box: one read of the list, the base built in TMP in one write and renamed over.
int LeastTouch(const std::string& c, Spelling spelling, int32_t today, bool sync);

}  // namespace zelt::bench
