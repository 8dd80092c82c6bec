// The files that a box's list names without a base record: a line the operator or another
// program wrote, or one a lost base left, still wants its file in NEW.
#pragma once

namespace zelt {

struct RunContext;
struct PassList;

// Marks the name of every entry of every box's list (AllBoxes) that the base walk did not
// mark already (passList.listsMarked). A list or FILEBOXES that cannot be read keeps every
// NEW file for this run.
void MarkListedFiles(RunContext& ctx, PassList& passList);

}  // namespace zelt
