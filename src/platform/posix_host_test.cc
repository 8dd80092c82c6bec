#include "platform/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dos_name.h"
#include "platform/host_paths.h"
#include "posix_host_fixture.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

TEST_F(PosixHostTest, RenameReplacesAnExistingEntryOfAnyCase) {
  Put("c/TMP/tobesent.$$$", "new list");
  Put("c/BOX/TOBESENT.$$$", "old list");
  EXPECT_EQ(host.Rename("C:\\TMP\\TOBESENT.$$$", "C:\\BOX\\tobesent.$$$"), 0);
  EXPECT_EQ(Names("c/BOX"), std::vector<std::string>{"TOBESENT.$$$"});
  EXPECT_EQ(Get("c/BOX/TOBESENT.$$$"), "new list");
  EXPECT_TRUE(Names("c/TMP").empty());

  // A relative path stands on the current directory, which lies on C:.
  Put("c/TMP/a.zip", "zip");
  EXPECT_EQ(host.Rename("TMP\\A.ZIP", "C:\\BOX\\A.ZIP"), 0);
  EXPECT_EQ(Get("c/BOX/A.ZIP"), "zip");

  struct Case {
    const char* from;
    const char* to;
    int error;
  };
  const Case failures[] = {
      {"C:\\TMP\\GONE.ZIP", "C:\\BOX\\GONE.ZIP", dos_error::kFileNotFound},
      {"C:\\NODIR\\A.ZIP", "C:\\BOX\\B.ZIP", dos_error::kPathNotFound},
      {"C:\\BOX\\A.ZIP", "C:\\NODIR\\A.ZIP", dos_error::kPathNotFound},
      {"C:\\BOX\\A.ZIP", "D:\\A.ZIP", dos_error::kNotSameDevice},
      {"C:\\BOX\\A.ZIP", "E:\\A.ZIP", dos_error::kInvalidDrive},
  };
  for (const Case& c : failures) {
    EXPECT_EQ(host.Rename(c.from, c.to), -1) << c.from << " " << c.to;
    EXPECT_EQ(host.LastError(), c.error) << c.from << " " << c.to;
  }
  EXPECT_EQ(Get("c/BOX/A.ZIP"), "zip");

  // D: maps elsewhere, so a path without a drive (on C:) is another device too.
  Put("d/X.ZIP", "x");
  EXPECT_EQ(host.Rename("D:\\X.ZIP", "BOX\\X.ZIP"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kNotSameDevice);
}

TEST_F(PosixHostTest, RenameNewNeverReplaces) {
  Put("c/NETMAIL/reply.tmp", "reply");
  Put("c/NETMAIL/7.MSG", "seven");
  // Another spelling of an existing name is that name.
  EXPECT_EQ(host.RenameNew("C:\\NETMAIL\\REPLY.TMP", "C:\\NETMAIL\\7.msg"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kFileExists);
  EXPECT_EQ(Get("c/NETMAIL/7.MSG"), "seven");
  EXPECT_EQ(Get("c/NETMAIL/reply.tmp"), "reply");

  // A name another program made after our last look, the directory time put back.
  const std::string netmail = root + "/c/NETMAIL";
  const timespec old{ModificationTime(netmail).tv_sec - 3600, 0};
  SetModificationTime(netmail, old);
  EXPECT_EQ(ReadAll("C:\\NETMAIL\\8.MSG"), "<error 2>");
  Put("c/NETMAIL/8.msg", "eight");
  SetModificationTime(netmail, old);
  EXPECT_EQ(host.RenameNew("C:\\NETMAIL\\REPLY.TMP", "C:\\NETMAIL\\8.msg"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kFileExists);
  EXPECT_EQ(Get("c/NETMAIL/8.msg"), "eight");

  EXPECT_EQ(host.RenameNew("C:\\NETMAIL\\REPLY.TMP", "C:\\NETMAIL\\9.msg"), 0);
  EXPECT_EQ(Names("c/NETMAIL"), (std::vector<std::string>{"7.MSG", "8.msg", "9.msg"}));
  EXPECT_EQ(Get("c/NETMAIL/9.msg"), "reply");
  EXPECT_EQ(host.RenameNew("C:\\NETMAIL\\REPLY.TMP", "C:\\NETMAIL\\10.msg"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kFileNotFound);
}

TEST_F(PosixHostTest, SameFileComparesWhatThePathsName) {
  Put("c/IN/file.zip", "a");
  Put("c/IN/OTHER.ZIP", "a");
  fs::create_hard_link(root + "/c/IN/file.zip", root + "/c/IN/LINK.ZIP");
  fs::create_symlink(root + "/c/IN/file.zip", root + "/c/IN/SOFT.ZIP");
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"C:\\IN\\FILE.ZIP", "c:\\in\\file.zip", true},
      {"C:\\IN\\FILE.ZIP", "IN\\LINK.ZIP", true},
      {"C:\\IN\\SOFT.ZIP", "C:\\IN\\FILE.ZIP", true},
      {"C:\\IN\\FILE.ZIP", "C:\\IN\\OTHER.ZIP", false},
      {"C:\\IN\\GONE.ZIP", "C:\\IN\\GONE.ZIP", false},
      {"C:\\IN\\FILE.ZIP", "E:\\IN\\FILE.ZIP", false},
      {"C:\\IN", "C:\\in\\.", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
  }
}

// A list held open between two lines is written again only while its name still names it:
// another program may write it in place, or put a new file under the name.
TEST_F(PosixHostTest, SizeWhileNamedTellsTheFileTheNameHoldsNow) {
  Put("c/BOX/tobesent.$$$", "abc");
  const int handle = host.Open("C:\\BOX\\TOBESENT.$$$", OpenMode::kReadAppendCreate);
  ASSERT_GE(handle, 1);
  EXPECT_EQ(host.SizeWhileNamed(handle, "c:\\box\\tobesent.$$$"), 3);
  std::ofstream(root + "/c/BOX/tobesent.$$$", std::ios::binary | std::ios::app) << "de";
  EXPECT_EQ(host.SizeWhileNamed(handle, "C:\\BOX\\TOBESENT.$$$"), 5);
  Put("c/BOX/scratch", "xyz");
  fs::rename(root + "/c/BOX/scratch", root + "/c/BOX/tobesent.$$$");
  EXPECT_EQ(host.SizeWhileNamed(handle, "C:\\BOX\\TOBESENT.$$$"), -1);
  EXPECT_EQ(host.LastError(), 0);
  fs::remove(root + "/c/BOX/tobesent.$$$");
  EXPECT_EQ(host.SizeWhileNamed(handle, "C:\\BOX\\TOBESENT.$$$"), -1);
  EXPECT_EQ(host.LastError(), 0);
  EXPECT_EQ(host.SizeWhileNamed(handle + 1, "C:\\BOX\\TOBESENT.$$$"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kInvalidHandle);
  host.Close(handle);
}

// Names that stand as written are moved and deleted at once; others are found ignoring case,
// and the errors come in the same order either way: a missing source before a taken target.
TEST_F(PosixHostTest, NamesAsWrittenOrNotAreMovedAndDeletedAlike) {
  Put("c/IN/lower.zip", "a");
  Put("c/IN/UPPER.ZIP", "b");
  Put("c/IN/GONE.ZIP", "g");
  Put("c/OUT/taken.zip", "t");
  EXPECT_EQ(host.Delete("C:\\IN\\GONE.ZIP"), 0);
  EXPECT_EQ(host.RenameNew("C:\\IN\\LOWER.ZIP", "C:\\OUT\\A.ZIP"), 0);
  EXPECT_EQ(Get("c/OUT/A.ZIP"), "a");
  EXPECT_EQ(host.RenameNew("C:\\IN\\NONE.ZIP", "C:\\OUT\\TAKEN.ZIP"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kFileNotFound);
  EXPECT_EQ(host.RenameNew("C:\\IN\\UPPER.ZIP", "C:\\OUT\\TAKEN.ZIP"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kFileExists);
  EXPECT_EQ(host.Rename("C:\\IN\\UPPER.ZIP", "C:\\OUT\\TAKEN.ZIP"), 0);
  EXPECT_EQ(Names("c/OUT"), (std::vector<std::string>{"A.ZIP", "taken.zip"}));
  EXPECT_EQ(Get("c/OUT/taken.zip"), "b");
  EXPECT_EQ(host.Delete("C:\\OUT\\a.zip"), 0);
  EXPECT_EQ(host.Delete("C:\\OUT\\A.ZIP"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kFileNotFound);
  EXPECT_EQ(Names("c/IN"), std::vector<std::string>{});
}

TEST_F(PosixHostTest, SearchIsAnUpperCaseSnapshotOfEightThreeNames) {
  for (const char* name : {"2.Msg", "10.MSG", "1.msg", "1.ms", "readme", "longnames.msg", ".hidden",
                           "a.b.msg", "abc.toolong", "a b.msg"}) {
    Put(std::string("c/NETMAIL/") + name, name);
  }
  fs::create_directories(root + "/c/NETMAIL/Sub");

  EXPECT_EQ(Search("C:\\NETMAIL\\*.MSG", kAttrNormal),
            (std::vector<std::string>{"1.MSG", "10.MSG", "2.MSG"}));
  EXPECT_EQ(Search("C:\\netmail\\*.*", kAttrNormal),
            (std::vector<std::string>{"1.MS", "1.MSG", "10.MSG", "2.MSG", "README"}));
  EXPECT_EQ(Search("C:\\NETMAIL\\*.*", kAttrDirectory),
            (std::vector<std::string>{"1.MS", "1.MSG", "10.MSG", "2.MSG", "README", "SUB"}));
  EXPECT_EQ(Search("C:\\NETMAIL\\LONGNAMES.MSG", kAttrNormal), std::vector<std::string>{});
  EXPECT_EQ(Search("C:\\NETMAIL\\SUB", kAttrNormal), std::vector<std::string>{});
  EXPECT_EQ(Search("C:\\NETMAIL\\SUB", kAttrDirectory), std::vector<std::string>{"SUB"});
  EXPECT_EQ(Search("C:\\NETMAIL\\readme", kAttrNormal), std::vector<std::string>{"README"});

  FindEntry entry;
  ASSERT_EQ(host.FindFirst("C:\\NETMAIL\\*.*", kAttrDirectory, entry), 0);
  EXPECT_EQ(entry.name, "1.MS");
  EXPECT_EQ(entry.size, 4u);
  EXPECT_EQ(entry.attribute, kAttrNormal);
  struct stat info {};
  stat((root + "/c/NETMAIL/1.ms").c_str(), &info);
  DosDateTime stamp = PackDosDateTime(info.st_mtim.tv_sec);
  EXPECT_EQ(entry.date, stamp.date);
  EXPECT_EQ(entry.time, stamp.time);
  // A file made during the walk does not join it; one removed before the walk reaches it is
  // not handed out.
  Put("c/NETMAIL/0.msg", "late");
  fs::remove(root + "/c/NETMAIL/readme");
  std::vector<std::string> rest;
  while (host.FindNext(entry) == 0) {
    rest.push_back(entry.name);
    if (entry.name == "SUB") {
      EXPECT_EQ(entry.attribute, kAttrDirectory);
    }
  }
  EXPECT_EQ(rest, (std::vector<std::string>{"1.MSG", "10.MSG", "2.MSG", "SUB"}));
  EXPECT_EQ(host.FindNext(entry), dos_error::kNoMoreFiles);
  host.FindClose(entry);

  struct Case {
    const char* pattern;
    int error;
  };
  const Case failures[] = {
      {"C:\\NETMAIL\\*.PKT", dos_error::kNoMoreFiles},
      {"C:\\NETMAIL\\SUB\\*.*", dos_error::kNoMoreFiles},
      {"C:\\NOPE\\*.*", dos_error::kPathNotFound},
      {"C:\\NOPE\\DEEPER\\*.*", dos_error::kPathNotFound},
      {"C:\\NETMAIL\\1.MSG\\*.*", dos_error::kPathNotFound},
  };
  for (const Case& c : failures) {
    FindEntry none;
    EXPECT_EQ(host.FindFirst(c.pattern, kAttrNormal, none), c.error) << c.pattern;
    EXPECT_TRUE(none.name.empty());
    host.FindClose(none);
  }
  EXPECT_EQ(Search("C:*.*", kAttrDirectory), (std::vector<std::string>{"NETMAIL"}));
}

// A wildcard search looks at a name only when it hands it out: asking whether a big
// directory can be searched costs one look, and a walk sees each name as it stands then.
// A search for names alone takes a plain file from the directory's listing without a look of
// its own; what the listing does not tell plain (a directory, a link, a name of our own
// making since) is looked at as ever, and a directory still stays out.
TEST_F(PosixHostTest, ASearchForNamesAloneLooksOnlyAtWhatTheListingLeavesOpen) {
  Put("c/MAIL/1.msg", "one");
  Put("c/MAIL/2.msg", "two");
  fs::create_directories(root + "/c/MAIL/3.msg");
  fs::create_symlink(root + "/c/MAIL/1.msg", root + "/c/MAIL/4.msg");
  // Long after those changes: the listing, once read, stands.
  clock->tv_sec += 100;
  const std::string mail = root + "/c/MAIL/";
  auto looks = std::make_shared<std::vector<std::string>>();
  PosixCalls calls = PinnedClock(clock);
  auto counted = [looks, mail](auto real) {
    return [looks, mail, real](const char* path, struct stat* info) {
      if (std::string(path).rfind(mail, 0) == 0) looks->push_back(path + mail.size());
      return real(path, info);
    };
  };
  calls.stat = counted(calls.stat);
  calls.lstat = counted(calls.lstat);
  TestHost searching(root + "/c", calls);
  searching.env = host.env;
  auto names = [&searching] {
    std::vector<std::string> found;
    FindEntry entry;
    for (int status = searching.FindFirst("C:\\MAIL\\*.MSG", kAttrNormal | kFindNamesOnly, entry);
         status == 0; status = searching.FindNext(entry)) {
      found.push_back(entry.name);
    }
    searching.FindClose(entry);
    return found;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"1.MSG", "2.MSG", "4.MSG"}));
  EXPECT_EQ(*looks, (std::vector<std::string>{"3.msg", "4.msg"}));
  // Made through the host since: among its names, though no listing told what it is.
  const int made = searching.Open("C:\\MAIL\\5.MSG", OpenMode::kCreateExclusive);
  ASSERT_GE(made, 1);
  searching.Close(made);
  looks->clear();
  EXPECT_EQ(names(), (std::vector<std::string>{"1.MSG", "2.MSG", "4.MSG", "5.MSG"}));
  EXPECT_EQ(*looks, (std::vector<std::string>{"3.msg", "4.msg", "5.MSG"}));
}

TEST_F(PosixHostTest, SearchDescribesEachNameWhenItIsReached) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) Put("c/BIG/" + std::to_string(1000 + i) + ".msg", "m");
  const std::string big = root + "/c/BIG/";
  auto looks = std::make_shared<int>(0);
  auto failing = std::make_shared<std::string>();
  PosixCalls calls = PinnedClock(clock);
  // Counts the looks at names in BIG, and fails the one at *failing with EIO.
  auto counted = [looks, failing, big](auto real) {
    return [looks, failing, big, real](const char* path, struct stat* info) {
      if (std::string(path).rfind(big, 0) == 0) ++*looks;
      if (*failing == path) {
        errno = EIO;
        return -1;
      }
      return real(path, info);
    };
  };
  calls.stat = counted(calls.stat);
  calls.lstat = counted(calls.lstat);
  TestHost searching(root + "/c", calls);
  searching.env = host.env;

  EXPECT_TRUE(PathExists(searching, "C:\\BIG\\"));
  EXPECT_EQ(*looks, 1);

  FindEntry entry;
  ASSERT_EQ(searching.FindFirst("C:\\BIG\\*.MSG", kAttrNormal, entry), 0);
  EXPECT_EQ(entry.name, "1000.MSG");
  EXPECT_EQ(entry.size, 1u);
  fs::remove(big + "1001.msg");
  Put("c/BIG/1002.msg", "grown");
  *failing = big + "1004.msg";
  ASSERT_EQ(searching.FindNext(entry), 0);
  EXPECT_EQ(entry.name, "1002.MSG");
  EXPECT_EQ(entry.size, 5u);
  ASSERT_EQ(searching.FindNext(entry), 0);
  EXPECT_EQ(entry.name, "1003.MSG");
  // A name that cannot be looked at is no end of the names: the walk reports why it stops.
  EXPECT_EQ(searching.FindNext(entry), dos_error::kGeneralFailure);
  EXPECT_EQ(searching.LastError(), dos_error::kGeneralFailure);
  EXPECT_TRUE(entry.name.empty());
  searching.FindClose(entry);
  EXPECT_EQ(*looks, 1 + 5);

  // As the first name, it fails the search itself.
  *failing = big + "1000.msg";
  EXPECT_EQ(searching.FindFirst("C:\\BIG\\*.*", kAttrNormal, entry), dos_error::kGeneralFailure);
  searching.FindClose(entry);
  EXPECT_FALSE(PathExists(searching, "C:\\BIG\\"));
}

TEST_F(PosixHostTest, FailuresGiveDosErrorNumbers) {
  Put("c/DIR/FULL.TXT", "x");
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  const Case cases[] = {
      {"open missing", [&] { return host.Open("C:\\DIR\\NONE.TXT", OpenMode::kReadOnly); }, 2},
      {"open shared missing", [&] { return host.Open("C:\\DIR\\NONE.TXT", OpenMode::kReadShared); },
       2},
      {"open rw missing", [&] { return host.Open("C:\\DIR\\NONE.TXT", OpenMode::kReadWrite); }, 2},
      {"open in missing dir",
       [&] { return host.Open("C:\\NODIR\\A.TXT", OpenMode::kReadWriteCreate); }, 3},
      {"open a directory", [&] { return host.Open("C:\\DIR", OpenMode::kReadOnly); }, 5},
      {"create over a directory", [&] { return host.Open("C:\\DIR", OpenMode::kReadWriteCreate); },
       5},
      {"delete missing", [&] { return host.Delete("C:\\DIR\\NONE.TXT"); }, 2},
      {"delete in missing dir", [&] { return host.Delete("C:\\NODIR\\A.TXT"); }, 3},
      {"delete a directory", [&] { return host.Delete("C:\\DIR"); }, 5},
      {"make existing dir", [&] { return host.MakeDirectory("C:\\dir"); }, 5},
      {"make under missing dir", [&] { return host.MakeDirectory("C:\\NODIR\\SUB"); }, 3},
      {"remove full dir", [&] { return host.RemoveDirectory("C:\\DIR"); }, 5},
      {"remove missing dir", [&] { return host.RemoveDirectory("C:\\NODIR"); }, 3},
      {"read bad handle", [&] { return host.Read(77, nullptr, 1); }, 6},
      {"write bad handle", [&] { return host.Write(-1, "x", 1); }, 6},
      {"close handle 0", [&] { return host.Close(0); }, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(host.LastError(), c.error) << c.what;
  }
  EXPECT_EQ(Names("c/DIR"), std::vector<std::string>{"FULL.TXT"});

  EXPECT_EQ(DosErrorFromErrno(EMFILE), 4);
  EXPECT_EQ(DosErrorFromErrno(ENOSPC), 39);
  EXPECT_EQ(DosErrorFromErrno(EXDEV), 17);
  EXPECT_EQ(DosErrorFromErrno(EIO), dos_error::kGeneralFailure);
}

TEST_F(PosixHostTest, HandlesAreSmallPositiveAndFilesKeepTheirBytes) {
  // With standard input closed a descriptor can be 0; the handle must still not be.
  int savedInput = dup(0);
  close(0);
  WriteNew("C:\\A.DAT", "0123456789", OpenMode::kReadWriteCreate);
  int first = host.Open("C:\\A.DAT", OpenMode::kReadWrite);
  int second = host.Open("C:\\A.DAT", OpenMode::kReadShared);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);

  EXPECT_EQ(host.Seek(first, 4, SeekFrom::kStart), 4);
  EXPECT_EQ(host.Write(first, "xy", 2), 2);
  EXPECT_EQ(host.Seek(first, 0, SeekFrom::kEnd), 10);
  EXPECT_EQ(host.Seek(first, -3, SeekFrom::kCurrent), 7);
  char buffer[16] = {};
  EXPECT_EQ(host.Read(second, buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer, 10), "0123xy6789");
  EXPECT_EQ(host.Read(second, buffer, sizeof buffer), 0);
  EXPECT_EQ(host.Close(first), 0);
  EXPECT_EQ(host.Close(first), -1);
  EXPECT_EQ(host.LastError(), dos_error::kInvalidHandle);
  int again = host.Open("C:\\A.DAT", OpenMode::kReadOnly);
  EXPECT_EQ(again, 1);  // the freed slot comes back
  host.Close(again);
  host.Close(second);
  dup2(savedInput, 0);
  close(savedInput);

  // Created when missing, never truncated.
  WriteNew("C:\\A.DAT", "AB", OpenMode::kReadWriteCreate);
  EXPECT_EQ(Get("c/A.DAT"), "AB23xy6789");
}

// The host keeps each handle's place to spare seeks that would not move it; the place must
// stay the true one, also for an append handle whose writes land wherever the end is then.
TEST_F(PosixHostTest, SeeksToWhereAHandleStandsCostNoCallAndPlacesStayTrue) {
  auto seeks = std::make_shared<int>(0);
  PosixCalls calls;
  calls.lseek = [seeks](int fd, off_t offset, int whence) {
    ++*seeks;
    return ::lseek(fd, offset, whence);
  };
  TestHost counted(root + "/c", calls);
  counted.env = host.env;
  WriteNew("C:\\PLACE.DAT", "0123456789", OpenMode::kReadWriteCreate);
  const int file = counted.Open("C:\\PLACE.DAT", OpenMode::kReadWrite);
  ASSERT_GE(file, 1);
  struct Step {
    SeekFrom from;
    int64_t offset;
    int64_t place;
    int calls;  // lseek calls the step may make
  };
  const Step steps[] = {
      {SeekFrom::kStart, 0, 0, 0},   {SeekFrom::kCurrent, 0, 0, 0}, {SeekFrom::kEnd, 0, 10, 1},
      {SeekFrom::kStart, 10, 10, 0}, {SeekFrom::kStart, 4, 4, 1},   {SeekFrom::kCurrent, -4, 0, 1},
      {SeekFrom::kStart, -1, -1, 1},
  };
  for (const Step& step : steps) {
    const int before = *seeks;
    EXPECT_EQ(counted.Seek(file, step.offset, step.from), step.place) << step.offset;
    EXPECT_EQ(*seeks - before, step.calls) << step.offset;
  }
  char two[2] = {};
  ASSERT_EQ(counted.Read(file, two, 2), 2);
  EXPECT_EQ(counted.Seek(file, 0, SeekFrom::kCurrent), 2);
  ASSERT_EQ(counted.Write(file, "ab", 2), 2);
  EXPECT_EQ(counted.Seek(file, 0, SeekFrom::kCurrent), 4);
  char rest[16] = {};
  EXPECT_EQ(counted.Read(file, rest, sizeof rest), 6);
  EXPECT_EQ(std::string(rest, 6), "456789");
  counted.Close(file);
  EXPECT_EQ(Get("c/PLACE.DAT"), "01ab456789");

  // An append lands behind what another program added meanwhile, and the place says so.
  const int list = counted.Open("C:\\PLACE.DAT", OpenMode::kReadAppendCreate);
  ASSERT_GE(list, 1);
  std::ofstream(root + "/c/PLACE.DAT", std::ios::binary | std::ios::app) << "XYZ";
  ASSERT_EQ(counted.Write(list, "++", 2), 2);
  EXPECT_EQ(counted.Seek(list, 0, SeekFrom::kCurrent), 15);
  counted.Close(list);
  EXPECT_EQ(Get("c/PLACE.DAT"), "01ab456789XYZ++");
}

// A mailer's host paths read back: under the drive that maps them, the deepest when one drive
// lies inside another, and as they stand without any.
TEST_F(PosixHostTest, HostPathsReadBackInDosForm) {
  host.env["ZELT_DRIVE_E"] = root + "/c/inner";
  fs::create_directories(root + "/c/Fido/Boxes");
  EXPECT_EQ(host.HostPath("C:\\FIDO\\BOXES\\A.ZIP"), root + "/c/Fido/Boxes/A.ZIP");
  struct Case {
    std::string host;
    std::string dos;
  };
  const Case cases[] = {
      {root + "/c/Fido/Boxes/a.zip", "C:\\Fido\\Boxes\\a.zip"},
      {root + "/d/x", "D:\\x"},
      {root + "/c/inner/y.zip", "E:\\y.zip"},
      {root + "/cc/z.zip", root + "/cc/z.zip"},
      {"/var/spool/ftn/a.pkt", "/var/spool/ftn/a.pkt"},
  };
  for (const Case& c : cases) {
    std::string dos = c.dos;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    EXPECT_EQ(host.DosPath(c.host), dos) << c.host;
  }
}

TEST(PosixHostProcessTest, ProgramPathIsTheRunningBinaryInDosForm) {
  PosixHost host;
  std::string path = host.ProgramPath();
  EXPECT_EQ(path.find('/'), std::string::npos);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '\\');
  std::replace(path.begin(), path.end(), '\\', '/');
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

// Standard output on another descriptor for as long as it lives.
class StdoutOn {
 public:
  explicit StdoutOn(int descriptor) : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    dup2(descriptor, STDOUT_FILENO);
  }
  ~StdoutOn() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  StdoutOn(const StdoutOn&) = delete;
  StdoutOn& operator=(const StdoutOn&) = delete;

 private:
  int saved_;
};

// Off a terminal the console costs no write per text: what it gathered goes out before the
// program waits and when the host goes. On a terminal each text shows at once.
TEST(PosixHostProcessTest, ConsoleWritesEachTextOnlyOnATerminal) {
  const std::string captured =
      (fs::temp_directory_path() / ("zelt-console-" + std::to_string(getpid()))).string();
  std::string before, waiting, after;
  {
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    StdoutOn redirected(file);
    close(file);
    {
      PosixHost console;
      // No line ends here, so stdio's own line rule cannot be what holds them back.
      console.Console("Waiting for ");
      console.Console("the busy flag");
      before = ReadHostFile(captured);
      console.Wait(0);
      waiting = ReadHostFile(captured);
      console.Console(" to go");
      EXPECT_FALSE(console.ConsoleIsTerminal());
    }
    after = ReadHostFile(captured);
  }
  fs::remove(captured);
  EXPECT_EQ(before, "");
  EXPECT_EQ(waiting, "Waiting for the busy flag");
  EXPECT_EQ(after, "Waiting for the busy flag to go");

  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int screen = ::open(ptsname(terminal), O_WRONLY | O_NOCTTY);
  ASSERT_GE(screen, 0);
  std::string shown(64, '\0');
  ssize_t got = -1;
  {
    StdoutOn redirected(screen);
    PosixHost console;
    console.Console("Checking message 1.MSG\r");
    EXPECT_TRUE(console.ConsoleIsTerminal());
    // What the host wrote is there to read before anything else flushes standard output.
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 5000) == 1) got = ::read(terminal, shown.data(), shown.size());
  }
  close(screen);
  close(terminal);
  ASSERT_GE(got, 0);
  shown.resize(static_cast<size_t>(got));
  EXPECT_EQ(shown, "Checking message 1.MSG\r");
}

}  // namespace
}  // namespace zelt
