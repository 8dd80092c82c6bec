/*
 * Runs the file processor over trees of test files and checks what it leaves behind: the files,
 * the box list, the base records, the log and the return codes. An attach is built by hand rather
 * than read from a message, then either one name goes through PlanFile and ProcessFileAttach, or
 * the whole name list through ProcessAttachFiles. The config has to be written before the context
 * is made, and the work directory made by the test, since PrepareAttach is not called. Failures
 * are set on the tree's host after the files are in place, so that they hit the processor and not
 * the setup.
 */
#include "scan/file_processor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "scan/attach.h"
#include "scan/file_plan.h"
#include "store/attach_base.h"
#include "store/file_ops.h"
#include "store/node_paths.h"
#include "store/node_work.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const std::string kBox = std::string(kBoxes) + "024SS001.00";
const std::string kWork = kBox + "\\ZELT";
const std::string kList = kBox + "\\tobesent.$$$";
// The base file ends in the same name as the box, so a failure meant for just one of them has to
// name part of the directory too, as "BASE\\024SS001.00" does.
const std::string kBaseFile = std::string(kBase) + "024SS001.00";

// The part of a base record the tests compare. The defaulted equality lets whole vectors be
// compared, so an extra or missing record fails as well. The runs below expect kind 0 for a plain
// file and 1 for arcmail.
struct Record {
  int32_t date;
  int16_t kind;
  std::string entry;
  bool operator==(const Record&) const = default;
};

// The attach of message 7 to node 1 whose files go into work (in the normal box and base).
Attach AttachOf(RunContext& ctx, const std::string& work, const std::string& names, bool arcmail,
                bool ownBox, bool foundElsewhere) {
  Attach attach;
  attach.message = std::string(kNetmail) + "7.MSG";
  attach.names = SplitAtBlanks(names);
  attach.dest = kNode1;
  attach.paths = BoxPathsAt(ctx, kBox);
  // Set after BoxPathsAt, replacing the work path it gave, so that a test can pass a work
  // directory of its own; the list still belongs to kBox.
  attach.paths.work = work;
  attach.paths.base = BaseFilePath(ctx, kNode1, false);
  attach.paths.ownBox = ownBox;
  attach.flags.arcmail = arcmail;
  attach.flags.foundElsewhere = foundElsewhere;
  // Worked out last, because FilesGoToBox is handed the attach and must find its paths and other
  // flags filled in. A test that wants a certain branch overwrites the result.
  attach.flags.toBox = FilesGoToBox(ctx, attach);
  return attach;
}

std::vector<Record> Records(const NodeTree& tree, const std::string& path) {
  const std::string bytes = tree.Read(path);
  std::vector<Record> records;
  // Steps by whole records: a tail shorter than kAttachRecordSize is left out, and empty content
  // gives an empty vector.
  for (size_t at = 0; at + kAttachRecordSize <= bytes.size(); at += kAttachRecordSize) {
    const AttachRecord r = DecodeAttachRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    records.push_back({r.attachDate, r.kind, r.Entry()});
  }
  return records;
}

// A tree of its own for one case: configured (with extraConfig), the box's work directory made.
std::unique_ptr<RunContext> ContextWithWork(NodeTree& tree, const std::string& extraConfig = "") {
  tree.WriteConfig(extraConfig);
  auto context = tree.Context();
  // ProcessFileAttach is called directly by the users of this context, so the directory its moves
  // and copies land in must already stand.
  tree.MakeDir(kWork);
  return context;
}

// A new fixture, and so a new tree, is made for each test. Tests that loop over cases build a
// local tree per case instead, so that files and log lines of one case cannot reach the next.
class FileProcessorTest : public ::testing::Test {
 protected:
  void Configure(const std::string& extra = "") {
    tree.WriteConfig(extra);
    ctx = tree.Context();
    // Kept because new base records carry the day of the run, which the expected records must
    // match.
    today = ctx->todayDay;
  }
  // Plans and carries out the names with no takeover record, in the normal box. Gives 0 when the
  // run went through, the file result that stopped it, or 1 when a file could not be listed or
  // recorded.
  int Files(const std::string& names, bool arcmail, bool foundElsewhere = false) {
    return ProcessAttachFiles(*ctx, AttachOf(*ctx, kWork, names, arcmail, false, foundElsewhere));
  }
  NodeTree tree;
  // Declared after tree and so destroyed before it, while the tree it was made from still stands.
  std::unique_ptr<RunContext> ctx;
  int32_t today = 0;
};

TEST_F(FileProcessorTest, EachOutcomeOfTheTable) {
  // The source directory and the two flags choose the outcome. PASS\\C.ZIP moves to NEW, but is
  // copied when foundElsewhere is set, so it stays in PASS; TIC\\D.TIC moves even then. With
  // toBox, a file from C:\\FILES is copied into the work directory; without it, the file is
  // attached where it lies. Entries in the work directory and the TIC file in NEW start with "^",
  // the other entries do not.
  struct Case {
    bool toBox;
    bool foundElsewhere;
    std::string path;
    std::string console;
    std::string entry;
    std::string landed;  // where the file is afterwards
    bool sourceStays;
    std::string operation;  // the file operation the DEBUG trace names
  } cases[] = {
      {true, false, "C:\\FIDO\\TIC\\A.TIC", "Move file C:\\FIDO\\TIC\\A.TIC\n",
       "^" + kWork + "\\A.TIC", kWork + "\\A.TIC", false, "FILEMOVE"},
      {true, true, "C:\\FIDO\\OUT\\x.zip", "Move file C:\\FIDO\\OUT\\X.ZIP\n",
       "^" + kWork + "\\X.ZIP", kWork + "\\X.ZIP", false, "FILEMOVE"},
      {true, false, "C:\\FILES\\B.ZIP", "Copy file C:\\FILES\\B.ZIP\n", "^" + kWork + "\\B.ZIP",
       kWork + "\\B.ZIP", true, "FCOPY"},
      {false, false, "C:\\FIDO\\PASS\\C.ZIP", "Moving file C:\\FIDO\\PASS\\C.ZIP\n",
       "C:\\FIDO\\NEW\\C.ZIP", "C:\\FIDO\\NEW\\C.ZIP", false, "FMOVE"},
      {false, true, "C:\\FIDO\\PASS\\C.ZIP", "Moving file C:\\FIDO\\PASS\\C.ZIP\n",
       "C:\\FIDO\\NEW\\C.ZIP", "C:\\FIDO\\NEW\\C.ZIP", true, "FCOPY"},
      {false, true, "C:\\FIDO\\TIC\\D.TIC", "Moving file C:\\FIDO\\TIC\\D.TIC\n",
       "^C:\\FIDO\\NEW\\D.TIC", "C:\\FIDO\\NEW\\D.TIC", false, "FMOVE"},
      {false, false, "C:\\FILES\\E.ZIP", "Attaching file C:\\FILES\\E.ZIP\n", "C:\\FILES\\E.ZIP",
       "C:\\FILES\\E.ZIP", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NodeTree local;
    auto context = ContextWithWork(local, "DEBUG\r\n");
    local.Write(c.path, "data");
    Attach attach = AttachOf(*context, kWork, c.path, false, false, c.foundElsewhere);
    // Overrides what AttachOf worked out, so both branches can be reached under one config.
    attach.flags.toBox = c.toBox;
    PlacedFile placed;
    // Drops what the setup printed, since the console is compared as a whole. The name shows there
    // in upper case, x.zip as X.ZIP, while the log below keeps it as given.
    local.host.console.clear();
    EXPECT_EQ(ProcessFileAttach(*context, attach, PlanFile(*context, attach, c.path), placed),
              kFileDone);
    EXPECT_EQ(placed.entry, c.entry);
    EXPECT_EQ(local.host.console, c.console);
    EXPECT_EQ(local.Read(c.landed), "data");
    EXPECT_EQ(local.Exists(c.path), c.sourceStays);
    // Stays 0 even in the cases that move a file; the arcmail move under FULLLOG in the next test
    // brings it to 1.
    EXPECT_EQ(context->counters.filesMoved, 0);
    // A file attached in place runs no file operation, so its trace is empty and "Done" follows
    // the first line directly.
    const std::string trace = c.operation.empty() ? "" : c.operation + " returned with code1\r\n";
    EXPECT_EQ(local.LogText(), "Processing fileattach " + c.path + "\r\n" + trace + "Done\r\n");
  }
}

TEST_F(FileProcessorTest, ArcmailTakesTheNextFreeNameWithFullLog) {
  Configure("FULLLOG\r\n");
  // With MO0 and MO1 taken in the work directory, the bundle that arrives as MO0 must become MO2.
  // The contents differ so that a waiting bundle overwritten by the new one would show.
  tree.Write(kWork + "\\0000FFFF.MO0", "waiting");
  tree.Write(kWork + "\\0000FFFF.MO1", "waiting");
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "bundle");
  const std::string bundle = "C:\\FIDO\\OUT\\0000FFFF.MO0";
  const Attach attach = AttachOf(*ctx, kWork, bundle, true, false, false);
  PlacedFile placed;
  ASSERT_EQ(ProcessFileAttach(*ctx, attach, PlanFile(*ctx, attach, bundle), placed), kFileDone);
  EXPECT_EQ(placed.entry, "^" + kWork + "\\0000FFFF.MO2");
  EXPECT_EQ(tree.Read(kWork + "\\0000FFFF.MO2"), "bundle");
  EXPECT_EQ(tree.Read(kWork + "\\0000FFFF.MO0"), "waiting");
  EXPECT_EQ(ctx->counters.filesMoved, 1);
  EXPECT_TRUE(
      tree.LogText().ends_with("# ##:##:##  Move attach 0000FFFF.MO0\r\n"
                               "# ##:##:##  Arcmail 0000FFFF.MO0 renamed to 0000FFFF.MO2\r\n"));
}

TEST_F(FileProcessorTest, MissingFilesAreNotListedAndArcmailStops) {
  Configure("NODE 2:5020/1 -S10\r\n");
  tree.Write("C:\\FILES\\A.ZIP", "a");
  tree.MakeDir(kWork);
  // A file that exists nowhere is not listed: the mailer would be offered it for ever.
  EXPECT_EQ(Files("C:\\FILES\\A.ZIP  C:\\FILES\\MISSING.ZIP", false), 0);
  // The missing second name does not stop a plain attach: the run gives 0, and the list and the
  // base hold the first file alone.
  EXPECT_EQ(tree.Read(kList), "^" + kWork + "\\A.ZIP\r\n");
  EXPECT_EQ(Records(tree, kBaseFile), (std::vector<Record>{{today, 0, "^" + kWork + "\\A.ZIP"}}));
  EXPECT_TRUE(tree.LogText().ends_with(
      "# ##:##:##  File C:\\FILES\\MISSING.ZIP of message 7 not found: not listed\r\n"));

  tree.Write("C:\\FILES\\B.ZIP", "b");
  // For arcmail the same gap ends the run. B.ZIP before it is done and stays recorded, A.ZIP after
  // it is not reached.
  EXPECT_EQ(Files("C:\\FILES\\B.ZIP C:\\FILES\\MISSING.ZIP C:\\FILES\\A.ZIP", true), kFileMissing);
  EXPECT_EQ(Records(tree, kBaseFile).back(), (Record{today, 1, "^" + kWork + "\\B.ZIP"}));
  // One record from the first run and one for B.ZIP; a third would mean the run went on past the
  // missing file.
  EXPECT_EQ(Records(tree, kBaseFile).size(), 2u);
  EXPECT_TRUE(
      tree.LogText().ends_with("# ##:##:##  Processing attach to 2:5020/1\r\n"
                               "# ##:##:##  Can't process file C:\\FILES\\MISSING.ZIP\r\n"
                               "# ##:##:##  File not found\r\n"));

  // No name the alphabet can end with: no free extension.
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO_", "x");
  EXPECT_EQ(Files("C:\\FIDO\\OUT\\0000FFFF.MO_", true), kNoFreeArcmailName);
  EXPECT_TRUE(tree.LogText().ends_with("# ##:##:##  No free arcmail extention!\r\n"));
  // The name is looked for before the move, so a bundle that gets none stays where it was.
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\OUT\\0000FFFF.MO_"));
}

// A move of a group is planned first. Done while its target is still free, it goes as
// planned and the note stays as written; a source gone meanwhile does nothing, and the note
// stays too; a file that took the target's name meanwhile sends the move the full way, as
// one not planned: noted anew, then replacing that file.
TEST_F(FileProcessorTest, APlannedMoveMeetsTheNamesAsTheyStandWhenDone) {
  const std::string pass = std::string(kPass) + "X.ZIP";
  const std::string target = std::string(kNew) + "X.ZIP";
  // A second file behind it: its planned step must still be met in its turn.
  const std::string tic = std::string(kTic) + "X.TIC";
  enum class Meanwhile { kNothing, kSourceGone, kTargetTaken };
  struct Case {
    const char* what;
    Meanwhile meanwhile;
    const char* targetHolds;  // nullptr: no file there
    bool noteAsPlanned;
  } cases[] = {
      {"target free", Meanwhile::kNothing, "the attach", true},
      {"source gone after the plan", Meanwhile::kSourceGone, nullptr, true},
      {"target taken after the plan", Meanwhile::kTargetTaken, "the attach", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeTree local;
    // DEBUG puts the result of each file operation into the log, which the case of the vanished
    // source looks for.
    auto context = ContextWithWork(local, "DEBUG\r\n");
    local.MakeDir(kNew);
    local.MakeDir(kTic);
    local.Write(pass, "the attach");
    local.Write(tic, "its tic");
    Attach attach = AttachOf(*context, kWork, pass + " " + tic, false, false, false);
    const std::vector<FilePlan> plans = PlanAttachFiles(*context, attach);
    const std::vector<TakeoverStep> steps = StepsOf(plans);
    ASSERT_EQ(steps.size(), 2u);
    // Both targets are free at planning time, which is what fresh records; the step noted later
    // over a taken name must have it false.
    EXPECT_TRUE(steps[0].fresh && steps[1].fresh);
    Takeover head = TakeoverHead(attach);
    head.steps = steps;
    TakeoverNote note(*context);
    ASSERT_TRUE(note.Write({head}));
    const std::string notePath = std::string(kTmp) + "7.ZMV";
    // The note's bytes before anything is done, to tell a note left alone from one written again.
    // The file is named after the message, 7.MSG giving 7.ZMV.
    const std::string planned = local.Read(notePath);
    // The tree changes here, between the plan and its execution, so the plans and the note already
    // describe an older state.
    if (c.meanwhile == Meanwhile::kTargetTaken) local.Write(target, "came meanwhile");
    if (c.meanwhile == Meanwhile::kSourceGone) std::filesystem::remove(local.HostPath(pass));
    // Takes the planned steps along with the note, so that a move matching its step needs no new
    // entry. They must be the steps written above, in the same order.
    TakeoverRecord record(*context, TakeoverHead(attach), note, steps);
    NodeWork once(*context, WorkMemory::kNone);
    // Gives 0 in the vanished-source case too, since a plain file that is gone is skipped.
    EXPECT_EQ(ProcessAttachFiles(*context, attach, plans, &record, once), 0);
    EXPECT_FALSE(local.Exists(pass));
    // Checked in each case: trouble with the first file must not put the second one's planned step
    // out of turn.
    EXPECT_EQ(local.Read(std::string(kNew) + "X.TIC"), "its tic");
    if (c.targetHolds != nullptr) {
      EXPECT_EQ(local.Read(target), c.targetHolds);
    } else {
      EXPECT_FALSE(local.Exists(target));
      EXPECT_NE(local.LogText().find("FMOVE returned with code2\r\n"), std::string::npos);
      EXPECT_NE(
          local.LogText().find("File C:\\FIDO\\PASS\\X.ZIP of message 7 not found: not listed"),
          std::string::npos);
    }
    const std::vector<Takeover> noted = DecodeTakeovers(local.Read(notePath));
    ASSERT_EQ(noted.size(), 1u);
    if (c.noteAsPlanned) {
      EXPECT_EQ(local.Read(notePath), planned);
    } else {
      // Guards the index below. The two planned steps keep places 0 and 1, so the move noted anew
      // for the first file is found at 2, after them.
      ASSERT_GT(noted[0].steps.size(), 2u);
      EXPECT_FALSE(noted[0].steps[2].fresh);
      EXPECT_EQ(noted[0].steps[2].target, target);
    }
  }
}

// The second message of a file sent to two downlinks, when an earlier run moved the file
// from PASS into NEW for the first: NEW's file serves, if a live record names it there.
TEST_F(FileProcessorTest, APassFileMovedIntoNewIsTakenFromThere) {
  const std::string pass = std::string(kPass) + "X.ZIP";
  const std::string moved = std::string(kNew) + "X.ZIP";
  struct Case {
    bool toBox;
    bool recorded;  // a live record of another node's base names NEW's file
    int16_t result;
    std::string entry;
  } cases[] = {
      {true, true, kFileDone, "^" + kWork + "\\X.ZIP"},
      {false, true, kFileDone, moved},
      {true, false, kFileMissing, ""},
      {false, false, kFileMissing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.toBox ? "to box" : "to NEW") + (c.recorded ? ", recorded" : ""));
    NodeTree local;
    auto context = ContextWithWork(local);
    // PASS exists but holds no X.ZIP, so the planned source is missing and NEW is the one place
    // left to take it from.
    local.MakeDir(kPass);
    local.Write(moved, "moved earlier");
    AttachRecord record;
    // Today's date makes the record live and 0 makes it dead. With a dead record the file in NEW
    // is not used, though it lies there under the right name, and the result is kFileMissing.
    record.attachDate = c.recorded ? context->todayDay : 0;
    record.SetEntry(moved);
    const auto bytes = EncodeAttachRecord(record);
    // Written to another node's base file, so the search has to look beyond the base of the
    // attach's own node.
    local.Write(std::string(kBase) + "024SS002.00", std::string(bytes.begin(), bytes.end()));
    Attach attach = AttachOf(*context, kWork, pass, false, false, false);
    attach.flags.toBox = c.toBox;
    PlacedFile placed;
    const int16_t result =
        ProcessFileAttach(*context, attach, PlanFile(*context, attach, pass), placed);
    EXPECT_EQ(result, c.result);
    if (result != kFileDone) continue;
    EXPECT_EQ(placed.entry, c.entry);
    // The file in NEW must survive, as the other node's record still names it. For the box it is
    // therefore copied, and otherwise the entry points at it where it lies.
    EXPECT_EQ(local.Read(moved), "moved earlier");
    if (c.toBox) {
      EXPECT_EQ(local.Read(kWork + "\\X.ZIP"), "moved earlier");
    }
  }
}

TEST_F(FileProcessorTest, FileErrorsAreLoggedUnderFullLog) {
  struct Case {
    HostOp op;
    std::string part;
    std::string path;
    std::string line;
  } cases[] = {
      {HostOp::kOpen, "C:\\FILES\\A.ZIP", "C:\\FILES\\A.ZIP",
       "# ##:##:##  Zelt file processor error  while copying 5\r\n"},
      {HostOp::kRename, "A.TIC", "C:\\FIDO\\TIC\\A.TIC",
       "# ##:##:##  Zelt file processor error  while moving 5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NodeTree local;
    local.WriteConfig("FULLLOG\r\n");
    auto context = local.Context();
    local.MakeDir(kWork);
    local.Write(c.path, "x");
    // The part picks the call that fails. For the copy it is the full source path, because the
    // target in the work directory is also called A.ZIP.
    local.host.Fail(c.op, 5, c.part);
    // Uses an own box, unlike the runs made through Files. A failed file operation comes back
    // negative, apart from the 1 given when listing or recording fails.
    EXPECT_LT(ProcessAttachFiles(*context, AttachOf(*context, kWork, c.path, false, true, false)),
              0);
    EXPECT_TRUE(
        local.LogText().ends_with("# ##:##:##  Can't process file " + c.path + "\r\n" + c.line))
        << local.LogText();
    EXPECT_TRUE(local.Exists(c.path));
    EXPECT_FALSE(local.Exists(kList));
  }
}

TEST_F(FileProcessorTest, MovedFileGoesBackWhenItCannotBeListed) {
  Configure("NODE 2:5020/1 -S10\r\n");
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "bundle");
  tree.MakeDir(kWork);
  // Names the box directory so that the list in the box fails, and not the tobesent file in TMP
  // that a later test aims at.
  tree.host.Fail(HostOp::kOpen, 5, "024SS001.00\\tobesent");
  EXPECT_EQ(Files("C:\\FIDO\\OUT\\0000FFFF.MO0", true), 1);
  EXPECT_EQ(tree.Read("C:\\FIDO\\OUT\\0000FFFF.MO0"), "bundle");
  EXPECT_TRUE(tree.List(kWork).empty());
  // Listing comes before recording, so a file that could not be listed has left nothing in the
  // base to take back.
  EXPECT_TRUE(Records(tree, kBaseFile).empty());
  EXPECT_TRUE(tree.LogText().ends_with(
      "# ##:##:##  Can't put file to TOBESENT.$$$!(1) Error 5\r\n"
      "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 5: nothing listed in it\r\n"
      "# ##:##:##  File " +
      kWork + "\\0000FFFF.MO0 moved back to C:\\FIDO\\OUT\\0000FFFF.MO0\r\n"));
}

TEST_F(FileProcessorTest, MovedFileAndItsLineGoBackWhenItCannotBeRecorded) {
  Configure("NODE 2:5020/1 -S10\r\n");
  // A line from before the run, to show that the undo takes out the failed file's own line and not
  // the rest of the list.
  tree.Write(kList, "C:\\F\\OLD.ZIP\r\n");
  tree.Write("C:\\FIDO\\TIC\\A.TIC", "tic");
  tree.Write("C:\\FIDO\\PASS\\B.ZIP", "b");
  tree.MakeDir(kWork);
  // The 1 lets one write to the base through before the failure, so the order of the names
  // matters: B.ZIP is recorded and A.TIC is the file put back.
  tree.host.Fail(HostOp::kWrite, 39, "BASE\\024SS001.00", 1);
  // The first file is recorded; the second one's record fails.
  EXPECT_EQ(Files("C:\\FIDO\\PASS\\B.ZIP C:\\FIDO\\TIC\\A.TIC", false), 1);
  EXPECT_EQ(tree.Read("C:\\FIDO\\TIC\\A.TIC"), "tic");
  EXPECT_EQ(tree.Read(kList), "C:\\F\\OLD.ZIP\r\n^" + kWork + "\\B.ZIP\r\n");
  EXPECT_EQ(tree.List(kWork), std::vector<std::string>{"B.ZIP"});
  EXPECT_EQ(Records(tree, kBaseFile), (std::vector<Record>{{today, 0, "^" + kWork + "\\B.ZIP"}}));
  EXPECT_NE(
      tree.LogText().find("# ##:##:##  Can't put file ^" + kWork + "\\A.TIC to ZELT base!\r\n"),
      std::string::npos);
}

TEST_F(FileProcessorTest, UnlistedCopyIsRemovedUnlessItStoodThereBefore) {
  Configure("NODE 2:5020/1 -S10\r\n");
  tree.Write("C:\\FILES\\A.ZIP", "new");
  tree.Write("C:\\FILES\\B.ZIP", "new");
  tree.Write(kWork + "\\B.ZIP", "old");
  // Lasts for two opens, one for each of the runs below.
  tree.host.Fail(HostOp::kOpen, 5, "TMP\\tobesent", 0, 2);
  EXPECT_EQ(Files("C:\\FILES\\A.ZIP", false), 1);
  EXPECT_EQ(Files("C:\\FILES\\B.ZIP", false), 1);
  // A.ZIP was a fresh copy and is deleted. B.ZIP already stood in the work directory, so the copy
  // over it is not fresh and the undo leaves that name in place.
  EXPECT_EQ(tree.List(kWork), std::vector<std::string>{"B.ZIP"});
  EXPECT_TRUE(tree.Exists("C:\\FILES\\A.ZIP"));
}

TEST_F(FileProcessorTest, OverlongPathStopsBeforeAnythingMoves) {
  Configure("NODE 2:5020/1 -S10\r\n");
  // The box path has 25 characters and each round adds 9, so the loop stops after 13 rounds at
  // 142. A.ZIP then makes a path of 148, which still fits, and LONGNAME.TIC one of 155, which does
  // not.
  std::string work = kBox;
  while (work.size() < 140) work += "\\ABCDEFGH";
  tree.MakeDir(work);
  tree.Write("C:\\FILES\\A.ZIP", "a");
  tree.Write("C:\\FIDO\\TIC\\LONGNAME.TIC", "t");
  EXPECT_EQ(
      ProcessAttachFiles(*ctx, AttachOf(*ctx, work, "C:\\FILES\\A.ZIP C:\\FIDO\\TIC\\LONGNAME.TIC",
                                        false, true, false)),
      kPathTooLong);
  // The length is checked before the move, so the file too long to place is still in TIC.
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\TIC\\LONGNAME.TIC"));
  // The stop does not undo earlier files: A.ZIP was placed and listed before the long name came
  // up, and its line stays.
  EXPECT_EQ(tree.Read(kList), "^" + work + "\\A.ZIP\r\n");
  EXPECT_TRUE(
      tree.LogText().ends_with("# ##:##:##  Can't process file C:\\FIDO\\TIC\\LONGNAME.TIC\r\n"
                               "# ##:##:##  Path too long!\r\n"));
}

}  // namespace
}  // namespace zelt
