/*
 * Drives FCOPY, FILECOPY, FMOVE and FILEMOVE over a real directory tree whose paths are written in
 * DOS form, then checks the result code, the files left behind and the log. A result of 1 means
 * done and 2 means the source is missing. A negative result is a base plus the DOS error: 256 for
 * a failed copy, 512 for a source that could not be erased after it, 1024 for a failed rename or
 * lookup. Failures are armed on tree.host before the call they should hit. SameDrive and
 * FileExists are checked on their own.
 */
#include "store/file_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_file.h"
#include "node_tree.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

// Gives drive D: a directory of its own, so that a move from C: to D: has to copy. Both drives get
// a BOX directory. The variable for D: is set before the context is made.
class FileOpsTest : public ::testing::Test {
 protected:
  FileOpsTest() {
    tree.host.env["ZELT_DRIVE_D"] = tree.root + "/d";
    fs::create_directories(tree.root + "/d/BOX");
    tree.MakeDir("C:\\FIDO\\BOX\\");
    tree.WriteConfig();
    ctx = tree.Context();
  }

  // D: files are read straight from the host directory, past the DOS path mapping that the code
  // under test uses.
  std::string ReadD(const std::string& name) { return ReadHostFile(tree.root + "/d/" + name); }
  bool ExistsD(const std::string& name) { return fs::exists(tree.root + "/d/" + name); }
  // Tests that compare the log switch this on first, including the one that expects an empty log.
  void Debug() { ctx->settings.DEBUG = true; }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

// Data of more than one copy block, with no repeating pattern a block mix-up could hide.
std::string Bulk(size_t size) {
  // A linear congruential generator with a fixed seed, so every run gets the same bytes. The top
  // byte is taken because the low bits of such a generator repeat soon: the lowest byte alone
  // would come round every 256 steps. The first step from 12345 gives 3554416254, and shifted
  // right by 24 that is 211.
  std::string data(size, '\0');
  uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

TEST_F(FileOpsTest, CopyIntoDirectoryWithoutBackslashKeepsTheName) {
  std::string data = Bulk(100000);
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", data);
  // "D:\BOX" has no trailing backslash and is still taken as a directory, so the source's own name
  // is put behind it.
  EXPECT_EQ(FCOPY(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "D:\\BOX"), 1);
  EXPECT_EQ(ReadD("BOX/A.ZIP"), data);
  EXPECT_EQ(tree.Read("C:\\FIDO\\OUT\\A.ZIP"), data);
  EXPECT_EQ(fs::directory_iterator(tree.root + "/d/BOX")->path().filename(), "A.ZIP");
}

TEST_F(FileOpsTest, CopyReplacesAnOlderDestination) {
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "new contents");
  tree.Write("C:\\FIDO\\BOX\\B.ZIP", "old");
  EXPECT_EQ(FILECOPY(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "C:\\FIDO\\BOX\\B.ZIP"), 1);
  EXPECT_EQ(tree.Read("C:\\FIDO\\BOX\\B.ZIP"), "new contents");
  // The list holds the destination alone, which also shows that no scratch file was left beside
  // it.
  EXPECT_EQ(tree.List("C:\\FIDO\\BOX\\"), std::vector<std::string>{"B.ZIP"});
}

TEST_F(FileOpsTest, IdenticalDestinationIsLeftAloneWithoutLogLine) {
  Debug();
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "source");
  tree.Write("C:\\FIDO\\BOX\\A.ZIP", "stored");  // same size
  // Both texts are 6 bytes long, so with the time copied over as well the two files agree in size
  // and time though not in content. That is enough to count as identical: the copy is skipped,
  // "stored" survives, and the result is still 1.
  auto stamp = fs::last_write_time(tree.HostPath("C:\\FIDO\\OUT\\A.ZIP"));
  fs::last_write_time(tree.HostPath("C:\\FIDO\\BOX\\A.ZIP"), stamp);
  EXPECT_EQ(FCOPY(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "C:\\FIDO\\BOX\\"), 1);
  EXPECT_EQ(tree.Read("C:\\FIDO\\BOX\\A.ZIP"), "stored");
  EXPECT_EQ(tree.LogText(), "");
}

TEST_F(FileOpsTest, MissingSourceGivesTwo) {
  EXPECT_EQ(FCOPY(*ctx, "C:\\FIDO\\OUT\\NONE.ZIP", "C:\\FIDO\\BOX"), 2);
  EXPECT_EQ(FILECOPY(*ctx, "C:\\FIDO\\OUT\\NONE.ZIP", "D:\\BOX\\X.ZIP"), 2);
  EXPECT_EQ(FMOVE(*ctx, "C:\\FIDO\\OUT\\NONE.ZIP", "C:\\FIDO\\BOX"), 2);
  EXPECT_EQ(FMOVE(*ctx, "C:\\FIDO\\OUT\\NONE.ZIP", "D:\\BOX"), 2);
  EXPECT_EQ(FILEMOVE(*ctx, "C:\\FIDO\\OUT\\NONE.ZIP", "C:\\FIDO\\BOX\\X.ZIP"), 2);
  // None of the five calls may leave an empty or partial destination behind.
  EXPECT_TRUE(tree.List("C:\\FIDO\\BOX\\").empty());
  EXPECT_FALSE(ExistsD("BOX/NONE.ZIP"));
}

TEST_F(FileOpsTest, MoveRenamesOnOneDriveAndCopiesAcrossDrives) {
  Debug();
  struct Case {
    const char* directory;
    const char* log;
  };
  // The log tells which way the move went: a rename logs FMOVE alone, a copy logs FCOPY first.
  // "FIDO\BOX" names the same directory as the first row, but it has no drive letter while the
  // source has one, so it is not taken for the same drive and is copied.
  const Case cases[] = {
      {"C:\\FIDO\\BOX", "FMOVE returned with code1\r\n"},
      {"D:\\BOX\\", "FCOPY returned with code1\r\nFMOVE returned with code1\r\n"},
      {"FIDO\\BOX", "FCOPY returned with code1\r\nFMOVE returned with code1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    fs::remove_all(tree.HostPath("C:\\FIDO\\BOX"));
    tree.MakeDir("C:\\FIDO\\BOX\\");
    // The log grows over the rounds, so its old length is kept and only the part behind it is
    // compared.
    std::string before = tree.LogText();
    tree.Write("C:\\FIDO\\OUT\\A.ZIP", "bundle");
    EXPECT_EQ(FMOVE(*ctx, "C:\\FIDO\\OUT\\A.ZIP", c.directory), 1);
    EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUT\\A.ZIP"));
    std::string moved = std::string(c.directory).starts_with("D:")
                            ? ReadD("BOX/A.ZIP")
                            : tree.Read("C:\\FIDO\\BOX\\A.ZIP");
    EXPECT_EQ(moved, "bundle");
    EXPECT_EQ(tree.LogText().substr(before.size()), c.log);
  }
}

TEST_F(FileOpsTest, FileMoveTakesTheFullDestination) {
  Debug();
  tree.Write("C:\\FIDO\\OUT\\A.MO0", "bundle");
  EXPECT_EQ(FILEMOVE(*ctx, "C:\\FIDO\\OUT\\A.MO0", "D:\\BOX\\A.MO1"), 1);
  EXPECT_EQ(ReadD("BOX/A.MO1"), "bundle");
  // The inner copy is logged as FILECOPY, not FCOPY, since the destination is a full name here.
  EXPECT_EQ(tree.LogText(), "FILECOPY returned with code1\r\nFILEMOVE returned with code1\r\n");
}

TEST_F(FileOpsTest, MoveOnOneDriveRenamesOverTheDestinationWithoutDeletingIt) {
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "new");
  tree.Write("C:\\FIDO\\BOX\\A.ZIP", "old");
  // Deleting the destination first would leave a moment without it; it must not happen.
  tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "BOX\\A.ZIP", 0, 100);
  // The armed failure refuses up to 100 deletes of BOX\A.ZIP, so a result of 1 shows that the
  // rename replaced the old file by itself.
  EXPECT_EQ(FMOVE(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "C:\\FIDO\\BOX"), 1);
  EXPECT_EQ(tree.Read("C:\\FIDO\\BOX\\A.ZIP"), "new");
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUT\\A.ZIP"));
}

TEST_F(FileOpsTest, CopyNeverDeletesTheOldDestination) {
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "new contents");
  std::ofstream(tree.root + "/d/BOX/A.ZIP") << "old";
  // Same guard for the copy across drives: a delete of the old destination would be refused.
  tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "BOX\\A.ZIP", 0, 100);
  EXPECT_EQ(FCOPY(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "D:\\BOX"), 1);
  EXPECT_EQ(ReadD("BOX/A.ZIP"), "new contents");
}

TEST_F(FileOpsTest, FailedCopyLeavesTheOldDestinationAndNoPartialFile) {
  std::string data = Bulk(200000);
  struct Case {
    const char* name;
    HostOp op;
    int error;
    const char* pathPart;
    int skip;
  };
  // The last field is how many matching calls pass before the failure. A rename is matched against
  // both names joined by a bar, so "|D:" picks the rename whose new name is on D:, the step that
  // puts the scratch file in place.
  const Case cases[] = {
      {"write fails after the first block", HostOp::kWrite, dos_error::kDiskFull, "BOX", 1},
      {"read fails in the middle", HostOp::kRead, dos_error::kGeneralFailure, "A.ZIP", 2},
      {"scratch cannot be made", HostOp::kOpen, dos_error::kAccessDenied, "BOX", 0},
      {"rename into place fails", HostOp::kRename, dos_error::kAccessDenied, "|D:", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.host.ClearFailures();
    tree.Write("C:\\FIDO\\OUT\\A.ZIP", data);
    // The failed round must start from one known file, so that the entry count below proves no
    // scratch file remains.
    fs::remove_all(tree.root + "/d/BOX");
    fs::create_directories(tree.root + "/d/BOX");
    std::ofstream(tree.root + "/d/BOX/A.ZIP") << "old";
    tree.host.Fail(c.op, c.error, c.pathPart, c.skip);
    EXPECT_EQ(FCOPY(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "D:\\BOX"), -(256 + c.error));
    EXPECT_EQ(ReadD("BOX/A.ZIP"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.root + "/d/BOX"), {}), 1);
    // A move across drives then keeps its source.
    tree.host.ClearFailures();
    // The failure is armed afresh, because the copy above has already used it up. FMOVE then
    // passes on the copy's code unchanged and must not reach the step that erases the source.
    tree.host.Fail(c.op, c.error, c.pathPart, c.skip);
    EXPECT_EQ(FMOVE(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "D:\\BOX"), -(256 + c.error));
    EXPECT_EQ(tree.Read("C:\\FIDO\\OUT\\A.ZIP"), data);
    EXPECT_EQ(ReadD("BOX/A.ZIP"), "old");
  }
}

TEST_F(FileOpsTest, SourceThatCannotBeOpenedGivesCopyFailure) {
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "x");
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "OUT\\A.ZIP");
  // Access denied is 5, so the result is -(256 + 5). The open failure below counts as a missing
  // source instead and gives 2.
  EXPECT_EQ(FCOPY(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "D:\\BOX"), -261);
  tree.host.Fail(HostOp::kOpen, dos_error::kOpenFailed, "OUT\\A.ZIP");
  EXPECT_EQ(FCOPY(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "D:\\BOX"), 2);
}

// Copying a file onto itself could empty it, and a move made of copy and delete would then erase
// the only copy. Each call must see that both names lead to one file and report 1 without touching
// it.
TEST(FileOpsSameFileTest, SourceAndDestinationOneFileIsKept) {
  NodeTree tree;
  // D: names the outbound directory itself, so the two spellings are one file.
  tree.host.env["ZELT_DRIVE_D"] = tree.HostPath("C:\\FIDO\\OUT");
  tree.WriteConfig();
  auto ctx = tree.Context();
  const std::string path = "C:\\FIDO\\OUT\\A.ZIP";
  tree.Write(path, "only copy");
  EXPECT_EQ(FCOPY(*ctx, path, "C:\\FIDO\\OUT\\"), 1);
  EXPECT_EQ(FILECOPY(*ctx, path, "c:\\fido\\out\\a.zip"), 1);
  EXPECT_EQ(FMOVE(*ctx, path, "C:\\FIDO\\OUT"), 1);
  EXPECT_EQ(FILEMOVE(*ctx, path, "d:\\A.ZIP"), 1);
  // The drive letters differ here, so comparing the names would not reveal the single file.
  EXPECT_EQ(FMOVE(*ctx, path, "D:\\"), 1);
  EXPECT_EQ(tree.Read(path), "only copy");
  EXPECT_EQ(tree.List("C:\\FIDO\\OUT\\"), std::vector<std::string>{"A.ZIP"});
}

TEST_F(FileOpsTest, RenameRefusedAsNotSameDeviceFallsBackToCopyAndDelete) {
  Debug();
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "bundle");
  tree.Write("C:\\FIDO\\BOX\\A.ZIP", "old");
  // The bar behind the name limits the match to a rename that starts from the source, so the
  // fallback copy can still rename its scratch file into place.
  tree.host.Fail(HostOp::kRename, dos_error::kNotSameDevice, "OUT\\A.ZIP|");
  EXPECT_EQ(FMOVE(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "C:\\FIDO\\BOX"), 1);
  EXPECT_EQ(tree.Read("C:\\FIDO\\BOX\\A.ZIP"), "bundle");
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\OUT\\A.ZIP"));
  EXPECT_EQ(tree.LogText(), "FCOPY returned with code1\r\nFMOVE returned with code1\r\n");
}

TEST_F(FileOpsTest, SourceThatCouldNotBeLookedForIsAMoveFailureNotMissing) {
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "bundle");
  tree.host.Fail(HostOp::kFindFirst, dos_error::kGeneralFailure, "OUT\\A.ZIP");
  // General failure is 31, giving -1055. Reporting 2 would tell the caller that the file is gone
  // when it is still there.
  EXPECT_EQ(FILEMOVE(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "C:\\FIDO\\BOX\\A.ZIP"), -(1024 + 31));
  EXPECT_EQ(tree.Read("C:\\FIDO\\OUT\\A.ZIP"), "bundle");
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\BOX\\A.ZIP"));
}

TEST_F(FileOpsTest, FailedRenameKeepsTheSource) {
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "bundle");
  tree.host.Fail(HostOp::kRename, dos_error::kAccessDenied);
  EXPECT_EQ(FILEMOVE(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "C:\\FIDO\\BOX\\A.ZIP"), -(1024 + 5));
  EXPECT_EQ(tree.Read("C:\\FIDO\\OUT\\A.ZIP"), "bundle");
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\BOX\\A.ZIP"));
}

TEST_F(FileOpsTest, SourceThatCannotBeErasedAfterTheCopy) {
  Debug();
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "bundle");
  tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "OUT\\A.ZIP");
  // The copy is complete at this point, so the file exists on both drives and the code is -517.
  // The log shows 1 for the copy and -517 for the move.
  EXPECT_EQ(FMOVE(*ctx, "C:\\FIDO\\OUT\\A.ZIP", "D:\\BOX"), -(512 + 5));
  EXPECT_EQ(ReadD("BOX/A.ZIP"), "bundle");
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\OUT\\A.ZIP"));
  EXPECT_EQ(tree.LogText(), "FCOPY returned with code1\r\nFMOVE returned with code-517\r\n");
}

// Two paths agree when they carry the same drive letter or when neither has one. A letter on one
// side alone counts as different, whatever the current drive may be, and an empty path counts as
// having none.
TEST(SameDriveTest, Rules) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"C:\\OUT\\A.ZIP", "C:\\BOX", true},
      {"C:\\OUT\\A.ZIP", "D:\\BOX", false},
      {"C:\\OUT\\A.ZIP", "\\BOX", false},
      {"\\OUT\\A.ZIP", "C:\\BOX", false},
      {"\\OUT\\A.ZIP", "BOX", true},
      {"A", "B", true},
      {"A", "", true},
      {"A", "C:\\BOX", false},
      {"A", "\\BOX", true},
      {"C:\\OUT", "B", false},
      {"\\OUT", "B", true},
      {"C:", "C:\\BOX", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameDrive(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST_F(FileOpsTest, FileExistsSeesPlainFilesOnly) {
  tree.Write("C:\\FIDO\\OUT\\A.ZIP", "x");
  EXPECT_TRUE(FileExists(*ctx, "C:\\FIDO\\OUT\\A.ZIP"));
  EXPECT_TRUE(FileExists(*ctx, "c:\\fido\\out\\a.zip"));
  EXPECT_FALSE(FileExists(*ctx, "C:\\FIDO\\OUT\\B.ZIP"));
  // A directory with that name exists, but it is not a file.
  EXPECT_FALSE(FileExists(*ctx, "C:\\FIDO\\BOX"));
}

}  // namespace
}  // namespace zelt
