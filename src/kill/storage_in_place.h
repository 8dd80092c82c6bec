// Whether the directories -KILL judges by are there: FILEBOXES, BASE and NEW. An empty one
// where the others name ZELT's work in it is a drive that did not mount, not a queue that
// went out, and nothing may be freed or deleted on its evidence.
#pragma once

namespace zelt {

struct RunContext;

// False when FILEBOXES holds nothing while live base records name boxes in it, BASE holds
// no base while lists name files ZELT put in NEW or in a box, or NEW holds nothing while
// live base records name files in it; each such directory gets a log line and a console
// line, and -KILL changes nothing in this run.
bool StorageInPlace(RunContext& ctx);

}  // namespace zelt
