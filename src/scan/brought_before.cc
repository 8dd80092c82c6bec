#include "scan/brought_before.h"

#include "config/settings.h"
#include "fido/text.h"
#include "run/log.h"
#include "run/run_context.h"
#include "scan/attach.h"
#include "store/file_ops.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

// The step of name if it is such a file, before any look at the files.
std::optional<TakeoverStep> BroughtStep(RunContext& ctx, const Attach& attach,
                                        const std::string& name) {
  const Settings& settings = ctx.settings;
  const std::string directory = DirectoryPart(name);
  std::string target;
  if (attach.flags.toBox) {
    target = attach.paths.work + "\\" + FileNamePart(name);
  } else if (directory == settings.TIC) {
    target = settings.NEW + FileNamePart(name);
  } else {
    // A PASS file gone into NEW is served by NEW's entry already; one attached where it lies
    // has no other place to stand in.
    return std::nullopt;
  }
  return TakeoverStep{false, target, target, "^" + target, true};
}

}  // namespace

std::optional<TakeoverStep> BroughtBefore(RunContext& ctx, const Attach& attach,
                                          const std::string& name, const TakeoverRecord* record) {
  std::optional<TakeoverStep> step = BroughtStep(ctx, attach, name);
  if (!step) return step;
  if (record != nullptr && record->Grouped()) {
    if (!record->Expects(*step)) step.reset();
    return step;
  }
  // Only a file surely gone from its place: one that is there is taken over as ever.
  if (LookForFile(ctx, name) != FileSeen::kGone ||
      LookForFile(ctx, step->target) != FileSeen::kThere ||
      !ToBeSentList(ctx, attach.paths).Holds(step->entry)) {
    return std::nullopt;
  }
  return step;
}

std::optional<TakeoverStep> PlannedBroughtBefore(RunContext& ctx, const Attach& attach,
                                                 const std::string& name) {
  std::optional<TakeoverStep> step = BroughtStep(ctx, attach, name);
  if (!step || LookForFile(ctx, step->target) != FileSeen::kThere ||
      !ToBeSentList(ctx, attach.paths).HoldsUntraced(step->entry)) {
    return std::nullopt;
  }
  return step;
}

bool TakeBroughtFile(RunContext& ctx, const std::string& name, const TakeoverStep& step,
                     TakeoverRecord* record) {
  if (record != nullptr && !record->Note(step)) return false;
  LogLine(ctx, "File " + name + " stands as " + step.entry + " already\r\n");
  return true;
}

}  // namespace zelt
