// The plan of an attach's files: where each one goes and how, and the moves and copies that
// takes, found by looking at the disk and touching nothing. The file processor
// (file_processor.h) carries a plan out; a group puts its plans in its note first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/takeover_file.h"

namespace zelt {

struct Attach;
struct RunContext;
struct RunFiles;

// File results beyond those of the file operations (1 done, 2 missing, negative failures).
inline constexpr int16_t kNoFreeArcmailName = 3;
inline constexpr int16_t kPathTooLong = 4;

// Where a file goes and how.
enum class Placing {
  kMoveIntoBox,  // a TIC file or an outbound bundle, into the box's work directory
  kCopyIntoBox,  // any other file of a node whose files go into its box
  kMoveIntoNew,  // a PASS or TIC file, into NEW
  kCopyIntoNew,  // a PASS file another list names too: the PASS file stays for it
  kInPlace,      // listed where it lies
};

struct FilePlan {
  std::string name;  // as the attach names it
  std::string path;  // the same, upper case
  Placing placing = Placing::kInPlace;
  std::string target;  // the file's name once placed (in place: path)
  std::string entry;   // its to-be-sent entry there
  // What placing it would give now: kFileDone, kFileMissing (nothing there to place; a PASS
  // file that an earlier run moved into NEW is there), kPathTooLong or kNoFreeArcmailName.
  int16_t result = 0;
  // The moves and copies it takes, in order; for a file an earlier message brought into the
  // box (brought_before.h), the one step that copies it onto itself.
  std::vector<TakeoverStep> steps;
};

// Whether the attach's files go into its box, not NEW: bundles, an own box, a node with a
// NODE line.
bool FilesGoToBox(RunContext& ctx, const Attach& attach);

// The plan of one file of the attach (its paths found, its flags set). files: what the run
// knows of the files it wrote, when given.
FilePlan PlanFile(RunContext& ctx, const Attach& attach, const std::string& name,
                  RunFiles* files = nullptr);
// The plan of every file of the attach, in subject order.
std::vector<FilePlan> PlanAttachFiles(RunContext& ctx, const Attach& attach,
                                      RunFiles* files = nullptr);
// The moves and copies of the plans, in order.
std::vector<TakeoverStep> StepsOf(const std::vector<FilePlan>& plans);
// The names listed where they lie, as steps that copy a file onto itself: a note holding them
// can list and record those names too.
std::vector<TakeoverStep> InPlaceSteps(const std::vector<FilePlan>& plans);

// A PASS file that an earlier run moved into NEW for another downlink: the NEW file, when a
// live record names it there; empty when there is none.
// seen: whether the file stands in NEW, when a look a moment ago told; files, when given,
// keeps what the bases were read for.
std::string PassFileInNew(RunContext& ctx, const std::string& name, RunFiles* files,
                          std::optional<bool> seen = std::nullopt);

}  // namespace zelt
