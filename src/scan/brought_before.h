// A file that an earlier message brought into the box: a packer that writes a second attach
// message for its bundle (it added to the bundle of the day, or the first message waited as
// today's) names a file that no longer lies where the message says, but stands in the box
// under the entry the list holds.
#pragma once

#include <optional>
#include <string>

#include "store/takeover_file.h"

namespace zelt {

struct Attach;
struct RunContext;

// The step of such a file (name upper case, as the attach names it): a copy of the box's file
// onto itself, which moves nothing, lists nothing new and re-dates the record that stands; none
// when the file is not such a one. For the file processor: a takeover of a group does what its
// plan found (the plan looked a moment ago, and a step that differs is noted anew), so only
// others look again.
std::optional<TakeoverStep> BroughtBefore(RunContext& ctx, const Attach& attach,
                                          const std::string& name, const TakeoverRecord* record);
// The same for a plan that found the file gone from where the attach names it: it only looks,
// and traces nothing.
std::optional<TakeoverStep> PlannedBroughtBefore(RunContext& ctx, const Attach& attach,
                                                 const std::string& name);

// Notes the step in record (when given) before it counts as done, and logs it; false when it
// cannot be noted.
bool TakeBroughtFile(RunContext& ctx, const std::string& name, const TakeoverStep& step,
                     TakeoverRecord* record);

}  // namespace zelt
