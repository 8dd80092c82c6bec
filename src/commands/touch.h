// -TOUCH: bringing every filebox's attach base in line with its to-be-sent list.
#pragma once

#include <string>

namespace zelt {

struct RunContext;

// Touches every box under FILEBOXES that holds a list, skipping online nodes.
void TouchBoxes(RunContext& ctx);
// Records every entry of FILEBOXES + boxName's list in BASE + boxName with today's date; the
// base file is rebuilt in TMP and put in place in one step.
void TouchBox(RunContext& ctx, const std::string& boxName);

}  // namespace zelt
