// The test host's faults: what a stopped, failing or short run leaves on disk.
#include "test_host.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "node_tree.h"

namespace zelt {
namespace {

const std::string kFile = "C:\\FIDO\\TMP\\A.TXT";

// The iterator holds a descriptor of its own while it walks, and that one is counted too. The
// excess is the same in every call, so compare two results and don't read one as an exact number.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(TestHostFault, StoppedRunChangesNothingMoreAndItsFilesCloseAtTheEnd) {
  NodeTree tree;
  TestHost& host = tree.host;
  const int before = OpenDescriptors();
  // Steps count from 1, one for each host operation. Open is 1, the first write 2, and the second
  // write is the one that meets the stop.
  host.Arm({HostFault::kStop, 3});
  const int handle = host.Open(kFile, OpenMode::kReadWriteCreate);  // 1
  ASSERT_GE(handle, 1);
  EXPECT_EQ(host.Write(handle, "abc", 3), 3);  // 2
  EXPECT_FALSE(host.FaultFired());
  EXPECT_EQ(host.Write(handle, "def", 3), -1);  // 3: the stop
  EXPECT_TRUE(host.Stopped());
  // The failing Close leaves the real file open underneath, which is why the descriptor count
  // further down is still one above the start.
  EXPECT_EQ(host.Close(handle), -1);
  EXPECT_EQ(host.Rename(kFile, "C:\\FIDO\\TMP\\B.TXT"), -1);
  EXPECT_EQ(host.RenameNew(kFile, "C:\\FIDO\\TMP\\C.TXT"), -1);
  EXPECT_EQ(host.Delete(kFile), -1);
  EXPECT_EQ(host.MakeDirectory("C:\\FIDO\\TMP\\D"), -1);
  FindEntry entry;
  EXPECT_NE(host.FindFirst("C:\\FIDO\\TMP\\*.*", kAttrNormal, entry), 0);
  host.Console("not printed by a dead run\n");
  EXPECT_EQ(host.console.find("dead run"), std::string::npos);
  // A.TXT alone, still under its own name, shows that neither rename nor the delete reached the
  // disk.
  EXPECT_EQ(tree.List(kTmp), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(tree.Read(kFile), "abc");
  // A killed process's files stay open until it is gone.
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // After a stop this is what gives the descriptor back, because the run's own Close can no longer
  // do it.
  host.CloseLeftHandles();
  EXPECT_EQ(OpenDescriptors(), before);
  // Open, two writes, Close, Rename, RenameNew, Delete, MakeDirectory and FindFirst make nine.
  // Refused operations still take a step, while Console and CloseLeftHandles take none.
  EXPECT_EQ(host.Steps(), 9);
}

TEST(TestHostFault, StoppedRunThatGoesOnWithoutEndIsCutOff) {
  NodeTree tree;
  tree.host.Arm({HostFault::kStop, 1});
  FindEntry entry;
  int64_t calls = 0;
  EXPECT_THROW(
      while (true) {
        ++calls;
        tree.host.FindFirst("C:\\*.*", kAttrNormal, entry);
      },
      TestHost::Runaway);
  // One call is the stop itself, kMaxStepsAfterStop more are let through, and the next one throws.
  // The counter goes up before the call, so the throwing call is included: 1 + kMaxStepsAfterStop
  // + 1.
  EXPECT_EQ(calls, TestHost::kMaxStepsAfterStop + 2);
}

TEST(TestHostFault, ErrorOnceFailsOnlyThatOperation) {
  NodeTree tree;
  tree.Write(kFile, "old");
  // Step 1 is the Open, so the error falls on the first Read.
  tree.host.Arm({HostFault::kErrorOnce, 2, dos_error::kGeneralFailure});
  const int handle = tree.host.Open(kFile, OpenMode::kReadWrite);
  char buffer[8] = {};
  EXPECT_EQ(tree.host.Read(handle, buffer, 8), -1);
  EXPECT_EQ(tree.host.LastError(), dos_error::kGeneralFailure);
  // The failed read did not move the file position: the second one still gets all three bytes of
  // "old".
  EXPECT_EQ(tree.host.Read(handle, buffer, 8), 3);
  EXPECT_EQ(tree.host.Close(handle), 0);
  EXPECT_TRUE(tree.host.FaultFired());
}

TEST(TestHostFault, FullDiskRefusesWhatTakesRoomFromItsStepOn) {
  NodeTree tree;
  tree.Write(kFile, "old");
  // Step 2 is the Read, which passes. With the last field set the fault waits for an operation
  // that needs room, so it first fires on the Write at step 3.
  tree.host.Arm({HostFault::kErrorOnward, 2, dos_error::kDiskFull, true});
  int handle = tree.host.Open(kFile, OpenMode::kReadWrite);  // before the step: fine
  ASSERT_GE(handle, 1);
  char buffer[8] = {};
  EXPECT_EQ(tree.host.Read(handle, buffer, 8), 3);  // reads take no room
  EXPECT_FALSE(tree.host.FaultFired());
  EXPECT_EQ(tree.host.Write(handle, "x", 1), -1);
  EXPECT_EQ(tree.host.LastError(), dos_error::kDiskFull);
  EXPECT_EQ(tree.host.Close(handle), 0);
  // An existing file opens; a new one, a new directory and more bytes do not.
  handle = tree.host.Open(kFile, OpenMode::kReadWriteCreate);
  EXPECT_GE(handle, 1);
  tree.host.Close(handle);
  EXPECT_EQ(tree.host.Open("C:\\FIDO\\TMP\\NEW.TXT", OpenMode::kReadWriteCreate), -1);
  EXPECT_EQ(tree.host.MakeDirectory("C:\\FIDO\\TMP\\D"), -1);
  // The query itself succeeds and reports no room. It does not return -1 as the refused operations
  // do.
  EXPECT_EQ(tree.host.FreeSpace(3), 0);
  // Renaming takes no room, so it goes through on the full disk and the old bytes move with the
  // name.
  EXPECT_EQ(tree.host.Rename(kFile, "C:\\FIDO\\TMP\\B.TXT"), 0);
  EXPECT_EQ(tree.Read("C:\\FIDO\\TMP\\B.TXT"), "old");
  EXPECT_EQ(tree.List(kTmp), std::vector<std::string>{"B.TXT"});
}

TEST(TestHostFault, ShortWritePutsDownHalfAndSaysSo) {
  NodeTree tree;
  tree.host.Arm({HostFault::kShortWrite, 2});
  const int handle = tree.host.Open(kFile, OpenMode::kReadWriteCreate);
  // Half of the six bytes are written, and the count returned is the true one. A caller that looks
  // only for -1 would miss the loss.
  EXPECT_EQ(tree.host.Write(handle, "abcdef", 6), 3);
  EXPECT_EQ(tree.host.LastError(), dos_error::kDiskFull);
  // The fault is spent after one write. This one is complete and continues right behind the three
  // bytes that got down, giving "abcgh".
  EXPECT_EQ(tree.host.Write(handle, "gh", 2), 2);
  tree.host.Close(handle);
  EXPECT_EQ(tree.Read(kFile), "abcgh");
}

TEST(TestHostFault, StepsAreOneSequenceOverEveryOperation) {
  NodeTree tree;
  tree.Write(kFile, "abc");
  tree.host.keepSteps = true;
  // Counting restarts here, after the setup, so that Open is the first entry in the list and index
  // 2 is the Write.
  tree.host.CountFromHere();
  const int handle = tree.host.Open(kFile, OpenMode::kReadWrite);
  tree.host.Seek(handle, 0, SeekFrom::kEnd);
  tree.host.Write(handle, "d", 1);
  tree.host.Close(handle);
  tree.host.SameFile(kFile, kFile);
  tree.host.FreeSpace(3);
  std::vector<std::string> seen;
  for (const HostStep& s : tree.host.steps()) seen.push_back(HostOpName(s.op));
  // Seek and pure queries such as SameFile take a place in the sequence as well. Adding one to a
  // test moves the step number at which an armed fault fires.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Open", "Seek", "Write", "Close", "SameFile", "FreeSpace"}));
  // The write was given only a handle, yet its step carries the path the handle was opened with.
  EXPECT_EQ(tree.host.steps()[2].path, kFile);
  EXPECT_TRUE(tree.host.steps()[2].growing);
  EXPECT_EQ(tree.host.Calls(HostOp::kWrite), 1);
}

// Write, flush, rename over, flush the directory: what survives a cut after it, in both
// models, with the flushes and without.
TEST(TestHostFault, PowerCutKeepsWhatWasFlushed) {
  struct Case {
    bool ordered;
    bool flushed;
    std::string replaced;  // what A.TXT, renamed over, holds after the cut
    bool deletedBack;      // whether the deleted C.TXT is there again
    bool madeDirectory;    // whether the new directory D is there
  };
  // Without flushes and without ordering, every directory change is undone: A.TXT is "old" again,
  // C.TXT is back and D is gone. Ordered metadata keeps the delete and the new directory without a
  // flush. With both flushes the two models give the same result.
  const Case cases[] = {
      {true, false, "", false, true},
      {true, true, "new", false, true},
      {false, false, "old", true, false},
      {false, true, "new", false, true},
  };
  const std::string kTemp = "C:\\FIDO\\TMP\\NEW.$$$", kAppended = "C:\\FIDO\\TMP\\B.TXT",
                    kDeleted = "C:\\FIDO\\TMP\\C.TXT";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ordered ? "ordered" : "unordered") +
                 (c.flushed ? ", flushed" : ", not flushed"));
    NodeTree tree;
    TestHost& host = tree.host;
    tree.Write(kFile, "old");
    tree.Write(kAppended, "keep");
    tree.Write(kDeleted, "gone");
    // Delete 1, MakeDirectory 2, Open 3, Seek 4, Write 5, Close 6, Open 7, Write 8, Close 9,
    // Rename 10, so FreeSpace is step 11. The two flushes move it to 13. A call added before it
    // changes these numbers.
    HostFault cut{HostFault::kPowerCut, c.flushed ? 13 : 11};
    cut.orderedMetadata = c.ordered;
    host.Arm(cut);
    EXPECT_EQ(host.Delete(kDeleted), 0);
    EXPECT_EQ(host.MakeDirectory("C:\\FIDO\\TMP\\D"), 0);
    int handle = host.Open(kAppended, OpenMode::kReadWrite);
    host.Seek(handle, 0, SeekFrom::kEnd);
    EXPECT_EQ(host.Write(handle, "+more", 5), 5);
    EXPECT_EQ(host.Close(handle), 0);
    handle = host.Open(kTemp, OpenMode::kCreateExclusive);
    EXPECT_EQ(host.Write(handle, "new", 3), 3);
    if (c.flushed) {
      EXPECT_EQ(host.FlushFile(handle), 0);
    }
    EXPECT_EQ(host.Close(handle), 0);
    EXPECT_EQ(host.Rename(kTemp, kFile), 0);
    if (c.flushed) {
      EXPECT_EQ(host.FlushDirectory(kTmp), 0);
    }
    // The cut falls on a query that changes nothing, so the disk is judged as the operations above
    // left it.
    EXPECT_EQ(host.FreeSpace(3), -1);
    ASSERT_TRUE(host.FaultFired());
    EXPECT_EQ(host.Calls(HostOp::kFlushFile), c.flushed ? 1 : 0);
    EXPECT_EQ(host.Calls(HostOp::kFlushDirectory), c.flushed ? 1 : 0);
    host.CutPower();
    EXPECT_EQ(tree.Read(kFile), c.replaced);
    EXPECT_FALSE(tree.Exists(kTemp));
    // The appended bytes were closed but never flushed with FlushFile, so they are lost in all
    // four cases. Flushing the directory does not save a file's contents.
    EXPECT_EQ(tree.Read(kAppended), "keep");
    EXPECT_EQ(tree.Exists(kDeleted), c.deletedBack);
    if (c.deletedBack) {
      EXPECT_EQ(tree.Read(kDeleted), "gone");
    }
    EXPECT_EQ(tree.Exists("C:\\FIDO\\TMP\\D"), c.madeDirectory);
    host.CloseLeftHandles();
  }
}

TEST(TestHostFault, PowerCutTakesARenameAsAWholeOrByEachDirectory) {
  struct Case {
    bool whole;
    bool flushTarget, flushSource;  // after the rename
    std::string target;             // what the list in the box holds after the cut
    bool sourceBack;                // whether the scratch name in TMP is there again
  };
  // Taken by each directory, a flush of the target alone gives the new list while the scratch name
  // is still there. Taken as a whole, the rename holds only when both directories were flushed,
  // and one flush alone leaves "old" and the scratch.
  const Case cases[] = {
      {false, false, false, "old", true}, {false, true, false, "new", true},
      {false, true, true, "new", false},  {true, false, false, "old", true},
      {true, true, false, "old", true},   {true, false, true, "old", true},
      {true, true, true, "new", false},
  };
  const std::string kBox = "C:\\FIDO\\BOXES\\024SS001.00", kList = kBox + "\\TOBESENT.$$$",
                    kScratch = "C:\\FIDO\\TMP\\TOBESENT.$$$";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.whole ? "whole" : "each directory") + ", target " +
                 (c.flushTarget ? "flushed" : "not") + ", source " +
                 (c.flushSource ? "flushed" : "not"));
    NodeTree tree;
    TestHost& host = tree.host;
    tree.Write(kList, "old");
    // Open, write, flush, close, flush TMP, rename, the flushes after, then the cut.
    HostFault cut{HostFault::kPowerCut, 7 + (c.flushTarget ? 1 : 0) + (c.flushSource ? 1 : 0)};
    cut.orderedMetadata = false;
    cut.renameWhole = c.whole;
    host.Arm(cut);
    // The scratch is on disk, name and bytes, before it is renamed over the list.
    const int handle = host.Open(kScratch, OpenMode::kCreateExclusive);
    EXPECT_EQ(host.Write(handle, "new", 3), 3);
    EXPECT_EQ(host.FlushFile(handle), 0);
    EXPECT_EQ(host.Close(handle), 0);
    EXPECT_EQ(host.FlushDirectory(kTmp), 0);
    EXPECT_EQ(host.Rename(kScratch, kList), 0);
    if (c.flushTarget) {
      EXPECT_EQ(host.FlushDirectory(kBox), 0);
    }
    if (c.flushSource) {
      EXPECT_EQ(host.FlushDirectory(kTmp), 0);
    }
    // This is step 7 with no flush after the rename, 8 with one and 9 with both, matching the step
    // armed above.
    EXPECT_EQ(host.FreeSpace(3), -1);
    ASSERT_TRUE(host.FaultFired());
    host.CutPower();
    EXPECT_EQ(tree.Read(kList), c.target);
    EXPECT_EQ(tree.Exists(kScratch), c.sourceBack);
    host.CloseLeftHandles();
  }
}

}  // namespace
}  // namespace zelt
