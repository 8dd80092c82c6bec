/*
 * Drives a host over a scratch directory tree and checks which host file a DOS path ends up at.
 * Files are planted and inspected by their exact host names, while the calls under test get DOS
 * spellings, so any slip in drive, separator or case handling shows as a wrong name, content or
 * error. The later steps of each test build on files the earlier ones left.
 */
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

}  // namespace
}  // namespace zelt
