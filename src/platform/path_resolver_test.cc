#include "platform/path_resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "posix_host_fixture.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

using PathResolverTest = PosixHostTest;

TEST_F(PathResolverTest, DriveLettersSeparatorsAndRelativePaths) {
  Put("c/FIDO/A.TXT", "drive c");
  EXPECT_EQ(ReadAll("C:\\FIDO\\A.TXT"), "drive c");
  EXPECT_EQ(ReadAll("c:/FIDO/A.TXT"), "drive c");
  // With no separator after the drive, or no drive at all, the path starts from the current
  // directory.
  EXPECT_EQ(ReadAll("C:FIDO\\A.TXT"), "drive c");
  EXPECT_EQ(ReadAll("FIDO\\A.TXT"), "drive c");
  // The first ".." returns to the drive's root and the other two stay there, so the path cannot
  // climb out of the drive.
  EXPECT_EQ(ReadAll("C:\\FIDO\\..\\..\\..\\FIDO\\.\\A.TXT"), "drive c");
  // A full host path written with backslashes, the form ProgramPath returns, works without a drive
  // letter.
  std::string absolute = root + "/c/FIDO/A.TXT";
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  EXPECT_EQ(ReadAll(absolute), "drive c");

  WriteNew("D:\\OUT.TXT", "drive d", OpenMode::kReadWriteCreate);
  EXPECT_EQ(Get("d/OUT.TXT"), "drive d");

  FindEntry entry;
  // Drive E has no root here, and each call must report that rather than a missing file.
  EXPECT_EQ(ReadAll("E:\\FIDO\\A.TXT"), "<error 15>");
  EXPECT_EQ(host.FindFirst("E:\\*.*", kAttrNormal, entry), dos_error::kInvalidDrive);
  host.FindClose(entry);
  EXPECT_EQ(host.Delete("E:\\A.TXT"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kInvalidDrive);
  EXPECT_EQ(host.MakeDirectory("E:\\NEW"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kInvalidDrive);
  EXPECT_FALSE(host.HostPath("E:\\A.TXT").has_value());
  EXPECT_EQ(host.HostPath("c:\\fido\\a.txt"), root + "/c/FIDO/A.TXT");

  // Drives count from 1 for A, so 5 is the unmapped E and 27 lies past Z.
  EXPECT_EQ(host.FreeSpace(5), -1);
  EXPECT_EQ(host.FreeSpace(27), -1);
  // 0 asks about the current directory and 3 about C; the result is capped at 0xFFFFFFFE.
  for (int drive : {0, 3}) {
    int64_t space = host.FreeSpace(drive);
    EXPECT_GT(space, 0) << drive;
    EXPECT_LE(space, 0xFFFFFFFE) << drive;
  }
  EXPECT_EQ(host.CurrentDrive(), 0);
}

TEST_F(PathResolverTest, EveryComponentIsFoundIgnoringCase) {
  Put("c/fido/NetMail/1.msg", "letter");
  Put("c/BOX/TOBESENT.$$$", "old list\r\n");
  Put("c/FLAGS/zelt.bsy", "busy");

  EXPECT_EQ(ReadAll("C:\\FIDO\\NETMAIL\\1.MSG"), "letter");

  // Opening a name that exists under another case uses that file; new names are as written.
  WriteNew("C:\\box\\ToBeSent.$$$", "NEW", OpenMode::kReadWriteCreate);
  // Opening does not truncate: three bytes replace "old" and the rest stays.
  EXPECT_EQ(Get("c/BOX/TOBESENT.$$$"), "NEW list\r\n");
  WriteNew("C:\\BOX\\Fresh.Pkt", "pkt", OpenMode::kReadWriteCreateShared);
  EXPECT_EQ(Names("c/BOX"), (std::vector<std::string>{"Fresh.Pkt", "TOBESENT.$$$"}));

  // O_EXCL alone would miss a lock file spelled in another case, so the existing spelling has to
  // be resolved first.
  EXPECT_EQ(host.Open("C:\\FLAGS\\ZELT.BSY", OpenMode::kCreateExclusive), -1);
  EXPECT_EQ(host.LastError(), dos_error::kFileExists);
  EXPECT_EQ(Get("c/FLAGS/zelt.bsy"), "busy");

  EXPECT_EQ(host.MakeDirectory("C:\\FIDO\\NETMAIL"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kAccessDenied);

  EXPECT_EQ(host.Delete("C:\\FLAGS\\ZELT.BSY"), 0);
  EXPECT_TRUE(Names("c/FLAGS").empty());
  // Once deleted, the old spelling must be forgotten, or the new file would come back as zelt.bsy.
  int handle = host.Open("C:\\FLAGS\\ZELT.BSY", OpenMode::kCreateExclusive);
  EXPECT_GE(handle, 1);
  host.Close(handle);
  EXPECT_EQ(Names("c/FLAGS"), std::vector<std::string>{"ZELT.BSY"});

  // Two spellings of one DOS name: searches and lookups settle on the same one.
  Put("c/DUP/a.zip", "lower");
  Put("c/DUP/A.ZIP", "upper");
  Put("c/DUP/b.Zip", "second");
  Put("c/DUP/B.zip", "first");
  // The spelling that sorts first by bytes wins: "B.zip" comes before "b.Zip".
  EXPECT_EQ(Search("C:\\DUP\\*.ZIP", kAttrNormal), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(ReadAll("C:\\DUP\\A.ZIP"), "upper");
  EXPECT_EQ(ReadAll("C:\\DUP\\B.ZIP"), "first");
}

// The fixture with a second host over its tree and clock whose stats and unlinks are counted.
class WalkTest : public PosixHostTest {
 protected:
  WalkTest() : counted(root + "/c", Counted()) { counted.env["ZELT_DRIVE_C"] = root + "/c"; }
  PosixCalls Counted() {
    PosixCalls calls = PinnedClock(clock);
    calls.stat = [this](const char* path, struct stat* info) {
      ++looks;
      return ::stat(path, info);
    };
    calls.lstat = [this](const char* path, struct stat* info) {
      ++looks;
      return ::lstat(path, info);
    };
    calls.unlink = [this](const char* path) {
      ++unlinks;
      return ::unlink(path);
    };
    return calls;
  }
  int looks = 0;
  int unlinks = 0;
  TestHost counted;
};

std::string Content(Host& host, const std::string& dosPath) {
  const int handle = host.Open(dosPath, OpenMode::kReadOnly);
  if (handle < 0) return "<error " + std::to_string(host.LastError()) + ">";
  std::string bytes(64, '\0');
  const int32_t got = host.Read(handle, bytes.data(), static_cast<int32_t>(bytes.size()));
  host.Close(handle);
  bytes.resize(static_cast<size_t>(std::max(got, 0)));
  return bytes;
}

// A tree whose directories are spelled in lower case: each directory is walked once, a name
// in it then costs one look, and another program's change to a directory is seen.
TEST_F(WalkTest, ADirectoryIsWalkedOnceAndOtherProgramsChangesAreSeen) {
  Put("c/fido/netmail/1.MSG", "one");
  Put("c/fido/netmail/2.MSG", "two");
  Put("c/fido/pass/A.ZIP", "lower");
  Host& zelt = counted;
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\NETMAIL\\1.MSG"), "one");
  EXPECT_GT(looks, 3);
  looks = 0;
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\NETMAIL\\2.MSG"), "two");
  EXPECT_EQ(looks, 1);

  // The mailer or the tosser renames or removes the directory: seen at the next lookup.
  fs::rename(root + "/c/fido/netmail", root + "/c/fido/NetMail");
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\NETMAIL\\2.MSG"), "two");
  fs::remove_all(root + "/c/fido/NetMail");
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\NETMAIL\\2.MSG"), "<error 3>");
  Put("c/fido/NETMAIL/2.MSG", "back");
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\NETMAIL\\2.MSG"), "back");

  // Our own rename of a directory counts at once.
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\PASS\\A.ZIP"), "lower");
  EXPECT_EQ(zelt.Rename("C:\\FIDO\\PASS", "C:\\FIDO\\OLDPASS"), 0);
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\PASS\\A.ZIP"), "<error 3>");
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\OLDPASS\\A.ZIP"), "lower");

  // A spelling as written made beside a known directory takes over within a second.
  Put("c/fido/tic/A.TIC", "lower");
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\TIC\\A.TIC"), "lower");
  Put("c/fido/TIC/A.TIC", "upper");
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\TIC\\A.TIC"), "lower");
  clock->tv_sec += 1;
  EXPECT_EQ(Content(zelt, "C:\\FIDO\\TIC\\A.TIC"), "upper");
}

// A file already gone, as a "^" file the mailer sent, costs its one failing unlink and the
// look at its directory that the kept names need; another program's new spelling is found.
TEST_F(WalkTest, AFileAlreadyGoneCostsOneUnlink) {
  Put("c/fido/boxes/box/a.tic", "");
  SetModificationTime(root + "/c/fido/boxes/box", timespec{clock->tv_sec - 3600, 0});
  Host& zelt = counted;
  EXPECT_EQ(zelt.Delete("C:\\FIDO\\BOXES\\BOX\\A.TIC"), 0);
  looks = 0;
  unlinks = 0;
  EXPECT_EQ(zelt.Delete("C:\\FIDO\\BOXES\\BOX\\B.TIC"), -1);
  EXPECT_EQ(zelt.LastError(), dos_error::kFileNotFound);
  EXPECT_EQ(unlinks, 1);
  EXPECT_EQ(looks, 1);

  Put("c/fido/boxes/box/c.Tic", "");
  EXPECT_EQ(zelt.Delete("C:\\FIDO\\BOXES\\BOX\\C.TIC"), 0);
  EXPECT_TRUE(Names("c/fido/boxes/box").empty());
}

}  // namespace
}  // namespace zelt
