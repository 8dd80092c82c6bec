#include "scan/file_plan.h"

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/attach_record.h"
#include "fido/text.h"
#include "run/run_context.h"
#include "scan/attach.h"
#include "scan/brought_before.h"
#include "store/arcmail.h"
#include "store/attach_base.h"
#include "store/file_ops.h"

namespace zelt {

namespace {

// Adds the step to the plan, fresh when no file stands under its target's name; kFileMissing
// when its source is surely not there to be moved or copied.
int16_t AddStep(RunContext& ctx, FilePlan& plan, TakeoverStep step) {
  step.fresh = !FileExists(ctx, step.target);
  plan.steps.push_back(step);
  return LookForFile(ctx, step.source) == FileSeen::kGone ? kFileMissing : kFileDone;
}

void PlanIntoBox(RunContext& ctx, const Attach& attach, FilePlan& plan, RunFiles* files) {
  const Settings& settings = ctx.settings;
  const std::string directory = DirectoryPart(plan.path);
  const std::string name = FileNamePart(plan.path);
  const bool moved = directory == settings.TIC || directory == settings.OUTBOUND;
  plan.placing = moved ? Placing::kMoveIntoBox : Placing::kCopyIntoBox;
  plan.target = attach.paths.work + "\\" + name;
  if (plan.target.size() + 1 > kMaxEntryLength) {
    plan.result = kPathTooLong;
    return;
  }
  if (moved && attach.flags.arcmail && !FreeArcmailName(ctx, plan.target)) {
    plan.result = kNoFreeArcmailName;
    return;
  }
  plan.entry = "^" + plan.target;
  if (moved) {
    plan.result = AddStep(ctx, plan, {true, plan.path, plan.target, plan.entry, false});
    return;
  }
  const std::string copy = WithBackslash(attach.paths.work) + name;
  plan.result = AddStep(ctx, plan, {false, plan.path, copy, plan.entry, false});
  // Gone from PASS into NEW for another downlink: copied from there, as from PASS.
  const std::string fromNew = plan.result == kFileMissing && directory == settings.PASS
                                  ? PassFileInNew(ctx, name, files)
                                  : "";
  if (!fromNew.empty()) plan.result = AddStep(ctx, plan, {false, fromNew, copy, plan.entry, false});
}

void PlanIntoNew(RunContext& ctx, const Attach& attach, FilePlan& plan, RunFiles* files) {
  const Settings& settings = ctx.settings;
  const std::string directory = DirectoryPart(plan.path);
  const std::string name = FileNamePart(plan.path);
  const bool fromTic = directory == settings.TIC;
  const bool copied = attach.flags.foundElsewhere && directory == settings.PASS;
  plan.placing = copied ? Placing::kCopyIntoNew : Placing::kMoveIntoNew;
  plan.target = settings.NEW + name;
  if (plan.target.size() + (fromTic ? 1 : 0) > kMaxEntryLength) {
    plan.result = kPathTooLong;
    return;
  }
  plan.entry = (fromTic ? "^" : "") + plan.target;
  std::optional<bool> inNew;  // what the look at the target saw, NEW's file of the name
  if (copied) {
    plan.result =
        AddStep(ctx, plan, {false, plan.path, WithBackslash(settings.NEW) + name, plan.entry});
  } else {
    plan.result = AddStep(ctx, plan, {true, plan.path, plan.target, plan.entry});
    inNew = !plan.steps.back().fresh;
  }
  // Gone from PASS into NEW for another downlink: NEW's entry serves this node too.
  if (plan.result == kFileMissing && !fromTic && !PassFileInNew(ctx, name, files, inNew).empty()) {
    plan.result = kFileDone;
  }
}

}  // namespace

bool FilesGoToBox(RunContext& ctx, const Attach& attach) {
  return NodeLookup(ctx.settings, kLookupMFlag, attach.dest) != -1 || attach.flags.arcmail ||
         attach.paths.ownBox;
}

FilePlan PlanFile(RunContext& ctx, const Attach& attach, const std::string& name, RunFiles* files) {
  FilePlan plan;
  plan.name = name;
  plan.path = ToUpper(name);
  plan.result = kFileDone;
  const std::string directory = DirectoryPart(plan.path);
  if (attach.flags.toBox) {
    PlanIntoBox(ctx, attach, plan, files);
  } else if (directory == ctx.settings.PASS || directory == ctx.settings.TIC) {
    PlanIntoNew(ctx, attach, plan, files);
  } else {
    plan.target = plan.path;
    plan.entry = plan.path;
    // Only a file surely gone is not listed; one that could not be looked for is.
    if (LookForFile(ctx, plan.path) == FileSeen::kGone) plan.result = kFileMissing;
  }
  // A file the plan finds gone may be one that an earlier message brought.
  if (plan.result == kFileMissing) {
    if (std::optional<TakeoverStep> brought = PlannedBroughtBefore(ctx, attach, plan.path)) {
      plan.steps = {*brought};
      plan.result = kFileDone;
    }
  }
  return plan;
}

std::vector<FilePlan> PlanAttachFiles(RunContext& ctx, const Attach& attach, RunFiles* files) {
  std::vector<FilePlan> plans;
  for (const std::string& name : attach.names) plans.push_back(PlanFile(ctx, attach, name, files));
  return plans;
}

std::vector<TakeoverStep> StepsOf(const std::vector<FilePlan>& plans) {
  std::vector<TakeoverStep> steps;
  for (const FilePlan& plan : plans)
    steps.insert(steps.end(), plan.steps.begin(), plan.steps.end());
  return steps;
}

std::vector<TakeoverStep> InPlaceSteps(const std::vector<FilePlan>& plans) {
  std::vector<TakeoverStep> steps;
  for (const FilePlan& plan : plans) {
    if (plan.placing == Placing::kInPlace)
      steps.push_back({false, plan.path, plan.path, plan.path, true});
  }
  return steps;
}

std::string PassFileInNew(RunContext& ctx, const std::string& name, RunFiles* files,
                          std::optional<bool> seen) {
  const std::string moved = ctx.settings.NEW + name;
  const bool there = seen ? *seen : FileExists(ctx, moved);
  return there && LiveRecordNames(ctx, moved, files) ? moved : "";
}

}  // namespace zelt
