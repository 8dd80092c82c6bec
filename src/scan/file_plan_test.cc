/*
 * Checks what PlanFile decides for single files against a fresh directory tree per case, without
 * ever carrying a plan out. Each test puts files on the tree, fills an Attach by hand with the
 * paths and flags that PrepareAttach would otherwise set, and compares the result and the steps
 * with what the disk should lead to. One table covers the placings; two further tests cover a
 * source that is gone but was moved into NEW or brought into the box before. Where DEBUG is on,
 * the log is compared as well, since planning must leave no trace even then.
 */
#include "scan/file_plan.h"

#include <gtest/gtest.h>

#include "fido/attach_record.h"
#include "fido/text.h"
#include "node_tree.h"
#include "scan/attach.h"
#include "store/file_ops.h"
#include "tree_invariants.h"

namespace zelt {
namespace {

const std::string kBox = std::string(kBoxes) + "024SS001.00";
const std::string kWork = kBox + "\\ZELT";

// Every kind of placing, with what stands at the target and whether the source is there; the
// plan is made under DEBUG and must leave the log and every file as they were.
TEST(FilePlanTest, EachPlacingLooksAndTouchesNothing) {
  struct Case {
    const char* what;
    // Set straight into the flags, so FilesGoToBox is not consulted and no case needs a node line
    // or a destination.
    bool toBox;
    bool arcmail;
    // Turns a move into a copy only for a PASS file bound for NEW; the TIC case sets it too and
    // still expects a move.
    bool foundElsewhere;
    // The first case gives it partly in lower case: plan.name must keep that spelling, while the
    // steps carry the upper case path.
    std::string name;
    std::vector<std::string> standing;  // files there before the plan
    Placing placing;
    int16_t result;
    std::string entry;
    // The last field of a step is fresh, true when nothing stands at the target. Copying B.ZIP
    // over an old B.ZIP therefore expects false, while the bundle that finds MO0 taken moves to
    // the unused MO1 and expects true.
    std::vector<TakeoverStep> steps;
  } cases[] = {
      {"tic into the box",
       true,
       false,
       false,
       "C:\\FIDO\\TIC\\a.tic",
       {"C:\\FIDO\\TIC\\A.TIC"},
       Placing::kMoveIntoBox,
       kFileDone,
       "^" + kWork + "\\A.TIC",
       {{true, "C:\\FIDO\\TIC\\A.TIC", kWork + "\\A.TIC", "^" + kWork + "\\A.TIC", true}}},
      {"bundle onto the next free name",
       true,
       true,
       false,
       "C:\\FIDO\\OUT\\0000FFFF.MO0",
       {"C:\\FIDO\\OUT\\0000FFFF.MO0", kWork + "\\0000FFFF.MO0"},
       Placing::kMoveIntoBox,
       kFileDone,
       "^" + kWork + "\\0000FFFF.MO1",
       {{true, "C:\\FIDO\\OUT\\0000FFFF.MO0", kWork + "\\0000FFFF.MO1",
         "^" + kWork + "\\0000FFFF.MO1", true}}},
      {"bundle with no free name",
       true,
       true,
       false,
       "C:\\FIDO\\OUT\\0000FFFF.MO_",
       {"C:\\FIDO\\OUT\\0000FFFF.MO_"},
       Placing::kMoveIntoBox,
       kNoFreeArcmailName,
       "",
       {}},
      {"file copied into the box over an old one",
       true,
       false,
       false,
       "C:\\FILES\\B.ZIP",
       {"C:\\FILES\\B.ZIP", kWork + "\\B.ZIP"},
       Placing::kCopyIntoBox,
       kFileDone,
       "^" + kWork + "\\B.ZIP",
       {{false, "C:\\FILES\\B.ZIP", kWork + "\\B.ZIP", "^" + kWork + "\\B.ZIP", false}}},
      {"pass file gone, none in NEW",
       true,
       false,
       false,
       "C:\\FIDO\\PASS\\C.ZIP",
       {},
       Placing::kCopyIntoBox,
       kFileMissing,
       "^" + kWork + "\\C.ZIP",
       {{false, "C:\\FIDO\\PASS\\C.ZIP", kWork + "\\C.ZIP", "^" + kWork + "\\C.ZIP", true}}},
      {"pass file into NEW",
       false,
       false,
       false,
       "C:\\FIDO\\PASS\\C.ZIP",
       {"C:\\FIDO\\PASS\\C.ZIP"},
       Placing::kMoveIntoNew,
       kFileDone,
       "C:\\FIDO\\NEW\\C.ZIP",
       {{true, "C:\\FIDO\\PASS\\C.ZIP", "C:\\FIDO\\NEW\\C.ZIP", "C:\\FIDO\\NEW\\C.ZIP", true}}},
      {"pass file another list names",
       false,
       false,
       true,
       "C:\\FIDO\\PASS\\C.ZIP",
       {"C:\\FIDO\\PASS\\C.ZIP"},
       Placing::kCopyIntoNew,
       kFileDone,
       "C:\\FIDO\\NEW\\C.ZIP",
       {{false, "C:\\FIDO\\PASS\\C.ZIP", "C:\\FIDO\\NEW\\C.ZIP", "C:\\FIDO\\NEW\\C.ZIP", true}}},
      {"tic into NEW keeps its caret",
       false,
       false,
       true,
       "C:\\FIDO\\TIC\\D.TIC",
       {"C:\\FIDO\\TIC\\D.TIC"},
       Placing::kMoveIntoNew,
       kFileDone,
       "^C:\\FIDO\\NEW\\D.TIC",
       {{true, "C:\\FIDO\\TIC\\D.TIC", "C:\\FIDO\\NEW\\D.TIC", "^C:\\FIDO\\NEW\\D.TIC", true}}},
      {"file in place",
       false,
       false,
       false,
       "C:\\FILES\\E.ZIP",
       {"C:\\FILES\\E.ZIP"},
       Placing::kInPlace,
       kFileDone,
       "C:\\FILES\\E.ZIP",
       {}},
      {"file in place gone",
       false,
       false,
       false,
       "C:\\FILES\\E.ZIP",
       {},
       Placing::kInPlace,
       kFileMissing,
       "C:\\FILES\\E.ZIP",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeTree tree;
    tree.WriteConfig("DEBUG\r\n");
    auto ctx = tree.Context();
    tree.MakeDir(kWork);
    tree.MakeDir(kPass);
    for (const std::string& path : c.standing) tree.Write(path, "data");
    Attach attach;
    attach.names = {c.name};
    attach.paths.work = kWork;
    attach.flags = {.arcmail = c.arcmail, .foundElsewhere = c.foundElsewhere, .toBox = c.toBox};
    const std::string log = tree.LogText();
    // Taken after the case's files are written, so any difference later comes from the plan alone.
    const sweep::Snapshot before = sweep::TakeSnapshot(tree.root + "/c");

    const FilePlan plan = PlanFile(*ctx, attach, c.name);
    EXPECT_EQ(plan.name, c.name);
    EXPECT_EQ(plan.placing, c.placing);
    EXPECT_EQ(plan.result, c.result);
    // Without a free bundle name the planner returns before it sets an entry, so there is none to
    // compare.
    if (c.result != kNoFreeArcmailName) {
      EXPECT_EQ(plan.entry, c.entry);
    }
    EXPECT_EQ(plan.steps, c.steps);
    EXPECT_EQ(tree.LogText(), log);
    const sweep::Snapshot after = sweep::TakeSnapshot(tree.root + "/c");
    EXPECT_EQ(after.directories, before.directories);
    // Equal counts, together with finding each earlier key below, rule out both added and removed
    // files.
    ASSERT_EQ(after.files.size(), before.files.size());
    for (const auto& [key, file] : before.files) EXPECT_EQ(after.files.at(key).bytes, file.bytes);
  }
}

// A PASS file an earlier run moved into NEW for another downlink: copied from there into a
// box, and NEW's entry serves a node without one; only while a live record names it there.
TEST(FilePlanTest, APassFileGoneIsFoundInNewWhileARecordNamesIt) {
  const std::string pass = std::string(kPass) + "X.ZIP";
  const std::string moved = std::string(kNew) + "X.ZIP";
  for (const bool recorded : {true, false}) {
    for (const bool toBox : {true, false}) {
      SCOPED_TRACE(std::string(recorded ? "recorded" : "not recorded") + (toBox ? ", box" : ""));
      NodeTree tree;
      tree.WriteConfig();
      auto ctx = tree.Context();
      tree.MakeDir(kPass);
      tree.Write(moved, "moved earlier");
      AttachRecord record;
      // The file stands in NEW in all four rounds; only this date differs. With 0 the record does
      // not count as live, so the file's presence alone must not make the plan succeed.
      record.attachDate = recorded ? ctx->todayDay : 0;
      record.SetEntry(moved);
      const auto bytes = EncodeAttachRecord(record);
      // The record lies in the base of 024SS002.00, not that of the box 024SS001.00 used here: it
      // is another node's record that vouches for the file.
      tree.Write(std::string(kBase) + "024SS002.00", std::string(bytes.begin(), bytes.end()));
      Attach attach;
      attach.paths.work = kWork;
      attach.flags.toBox = toBox;

      const FilePlan plan = PlanFile(*ctx, attach, pass);
      EXPECT_EQ(plan.result, recorded ? kFileDone : kFileMissing);
      const std::string copy = kWork + "\\X.ZIP";
      std::vector<TakeoverStep> steps;
      if (toBox) {
        // The step from PASS stays in the plan although its source is gone; the copy from NEW is
        // added after it. Both are fresh, because planning the first one creates nothing at the
        // target.
        steps.push_back({false, pass, copy, "^" + copy, true});
        if (recorded) steps.push_back({false, moved, copy, "^" + copy, true});
      } else {
        // The move is still planned: the file may be back in PASS when it is done.
        steps.push_back({true, pass, moved, moved, false});
      }
      EXPECT_EQ(plan.steps, steps);
    }
  }
}

// A bundle a second message names after the first one brought it into the box: the plan, made
// under DEBUG, finds it listed there and copies it onto itself, and writes no line of the log.
TEST(FilePlanTest, ABundleAnEarlierMessageBroughtIsPlannedOntoItself) {
  NodeTree tree;
  tree.WriteConfig("DEBUG\r\n");
  auto ctx = tree.Context();
  const std::string bundle = kWork + "\\0000FFFF.MO0";
  tree.Write(bundle, "bundle");
  tree.Write(kBox + "\\tobesent.$$$", "^" + bundle + "\r\n");
  Attach attach;
  // The list is looked for through these paths, so they must belong to the box whose tobesent.$$$
  // was written above.
  attach.paths = BoxPathsAt(*ctx, kBox);
  attach.paths.work = kWork;
  attach.flags = {.arcmail = true, .toBox = true};
  const std::string log = tree.LogText();

  const FilePlan plan = PlanFile(*ctx, attach, "C:\\FIDO\\OUT\\0000FFFF.MO0");
  EXPECT_EQ(plan.result, kFileDone);
  // MO0 is taken in the box, so the ordinary plan would first aim at the next free name, as in the
  // table's bundle case. Since the source in OUT is gone, that step is replaced, not followed, by
  // one under the bundle's own name MO0, which is the entry the list holds.
  EXPECT_EQ(plan.steps, (std::vector<TakeoverStep>{{false, bundle, bundle, "^" + bundle, true}}));
  EXPECT_EQ(tree.LogText(), log);
  EXPECT_EQ(tree.Read(bundle), "bundle");
}

}  // namespace
}  // namespace zelt
