#include "platform/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>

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

#include "host_file.h"
#include "platform/dos_name.h"
#include "test_host.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

// Drive C: and D: over two directories of a fresh temporary tree; the current directory is
// C:'s root. The test plays the other programs of the node through std::filesystem.
class PosixHostTest : public ::testing::Test {
 protected:
  PosixHostTest() : root(MakeRoot()), clock(StartClock()), host(root + "/c", PinnedClock(clock)) {
    host.env["ZELT_DRIVE_C"] = root + "/c";
    host.env["ZELT_DRIVE_D"] = root + "/d";
  }
  ~PosixHostTest() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // The host's clock stands a second before the fixture's start, behind every time stamp the
  // test makes unless it sets one back, and moves only when the test moves it: whether a
  // directory looks settled never hangs on how fast the machine runs the test.
  static std::shared_ptr<timespec> StartClock() {
    auto now = std::make_shared<timespec>();
    ::clock_gettime(CLOCK_REALTIME, now.get());
    now->tv_sec -= 1;
    return now;
  }
  static PosixCalls PinnedClock(std::shared_ptr<timespec> clock) {
    PosixCalls calls;
    calls.clock_gettime = [clock](clockid_t, timespec* now) {
      *now = *clock;
      return 0;
    };
    return calls;
  }

  static std::string MakeRoot() {
    std::string pattern = (fs::temp_directory_path() / "zelt-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    fs::create_directories(pattern + "/c");
    fs::create_directories(pattern + "/d");
    return pattern;
  }

  void Put(const std::string& relative, const std::string& bytes) {
    fs::path path = root + "/" + relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& relative) const { return ReadHostFile(root + "/" + relative); }
  std::vector<std::string> Names(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(root + "/" + relative)) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The whole content through the host, or "<error N>".
  std::string ReadAll(const std::string& dosPath) {
    int handle = host.Open(dosPath, OpenMode::kReadOnly);
    if (handle < 0) return "<error " + std::to_string(host.LastError()) + ">";
    std::string bytes(4096, '\0');
    int32_t got = host.Read(handle, bytes.data(), static_cast<int32_t>(bytes.size()));
    host.Close(handle);
    bytes.resize(static_cast<size_t>(std::max(got, 0)));
    return bytes;
  }
  void WriteNew(const std::string& dosPath, const std::string& bytes, OpenMode mode) {
    int handle = host.Open(dosPath, mode);
    ASSERT_GE(handle, 1) << dosPath << " error " << host.LastError();
    ASSERT_EQ(host.Write(handle, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(host.Close(handle), 0);
  }

  // Every name a search hands out, in order.
  std::vector<std::string> Search(const std::string& pattern, int attributes) {
    std::vector<std::string> names;
    FindEntry entry;
    for (int found = host.FindFirst(pattern, attributes, entry); found == 0;
         found = host.FindNext(entry)) {
      names.push_back(entry.name);
    }
    host.FindClose(entry);
    return names;
  }

  static timespec ModificationTime(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mtim;
  }
  static void SetModificationTime(const std::string& path, timespec when) {
    timespec times[2] = {when, when};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  std::string root;
  std::shared_ptr<timespec> clock;
  TestHost host;
};

TEST_F(PosixHostTest, DriveLettersSeparatorsAndRelativePaths) {
  Put("c/FIDO/A.TXT", "drive c");
  EXPECT_EQ(ReadAll("C:\\FIDO\\A.TXT"), "drive c");
  EXPECT_EQ(ReadAll("c:/FIDO/A.TXT"), "drive c");
  EXPECT_EQ(ReadAll("C:FIDO\\A.TXT"), "drive c");
  EXPECT_EQ(ReadAll("FIDO\\A.TXT"), "drive c");
  EXPECT_EQ(ReadAll("C:\\FIDO\\..\\..\\..\\FIDO\\.\\A.TXT"), "drive c");
  std::string absolute = root + "/c/FIDO/A.TXT";
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  EXPECT_EQ(ReadAll(absolute), "drive c");

  WriteNew("D:\\OUT.TXT", "drive d", OpenMode::kReadWriteCreate);
  EXPECT_EQ(Get("d/OUT.TXT"), "drive d");

  FindEntry entry;
  EXPECT_EQ(ReadAll("E:\\FIDO\\A.TXT"), "<error 15>");
  EXPECT_EQ(host.FindFirst("E:\\*.*", kAttrNormal, entry), dos_error::kInvalidDrive);
  host.FindClose(entry);
  EXPECT_EQ(host.Delete("E:\\A.TXT"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kInvalidDrive);
  EXPECT_EQ(host.MakeDirectory("E:\\NEW"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kInvalidDrive);
  EXPECT_FALSE(host.HostPath("E:\\A.TXT").has_value());
  EXPECT_EQ(host.HostPath("c:\\fido\\a.txt"), root + "/c/FIDO/A.TXT");

  EXPECT_EQ(host.FreeSpace(5), -1);
  EXPECT_EQ(host.FreeSpace(27), -1);
  for (int drive : {0, 3}) {
    int64_t space = host.FreeSpace(drive);
    EXPECT_GT(space, 0) << drive;
    EXPECT_LE(space, 0xFFFFFFFE) << drive;
  }
  EXPECT_EQ(host.CurrentDrive(), 0);
}

TEST_F(PosixHostTest, EveryComponentIsFoundIgnoringCase) {
  Put("c/fido/NetMail/1.msg", "letter");
  Put("c/BOX/TOBESENT.$$$", "old list\r\n");
  Put("c/FLAGS/zelt.bsy", "busy");

  EXPECT_EQ(ReadAll("C:\\FIDO\\NETMAIL\\1.MSG"), "letter");

  // Opening a name that exists under another case uses that file; new names are as written.
  WriteNew("C:\\box\\ToBeSent.$$$", "NEW", OpenMode::kReadWriteCreate);
  EXPECT_EQ(Get("c/BOX/TOBESENT.$$$"), "NEW list\r\n");
  WriteNew("C:\\BOX\\Fresh.Pkt", "pkt", OpenMode::kReadWriteCreateShared);
  EXPECT_EQ(Names("c/BOX"), (std::vector<std::string>{"Fresh.Pkt", "TOBESENT.$$$"}));

  EXPECT_EQ(host.Open("C:\\FLAGS\\ZELT.BSY", OpenMode::kCreateExclusive), -1);
  EXPECT_EQ(host.LastError(), dos_error::kFileExists);
  EXPECT_EQ(Get("c/FLAGS/zelt.bsy"), "busy");

  EXPECT_EQ(host.MakeDirectory("C:\\FIDO\\NETMAIL"), -1);
  EXPECT_EQ(host.LastError(), dos_error::kAccessDenied);

  EXPECT_EQ(host.Delete("C:\\FLAGS\\ZELT.BSY"), 0);
  EXPECT_TRUE(Names("c/FLAGS").empty());
  int handle = host.Open("C:\\FLAGS\\ZELT.BSY", OpenMode::kCreateExclusive);
  EXPECT_GE(handle, 1);
  host.Close(handle);
  EXPECT_EQ(Names("c/FLAGS"), std::vector<std::string>{"ZELT.BSY"});

  // Two spellings of one DOS name: searches and lookups settle on the same one.
  Put("c/DUP/a.zip", "lower");
  Put("c/DUP/A.ZIP", "upper");
  Put("c/DUP/b.Zip", "second");
  Put("c/DUP/B.zip", "first");
  EXPECT_EQ(Search("C:\\DUP\\*.ZIP", kAttrNormal), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(ReadAll("C:\\DUP\\A.ZIP"), "upper");
  EXPECT_EQ(ReadAll("C:\\DUP\\B.ZIP"), "first");
}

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

TEST_F(PosixHostTest, LookupsFollowWhatOtherProgramsDoMeanwhile) {
  Put("c/FLAGS/other.flg", "");
  FindEntry entry;
  EXPECT_EQ(host.FindFirst("C:\\FLAGS\\ABC.BSY", kAttrNormal, entry), dos_error::kNoMoreFiles);
  host.FindClose(entry);

  // Within the same second, even with the directory time put back: the mailer's new flag.
  std::string flags = root + "/c/FLAGS";
  timespec before = ModificationTime(flags);
  Put("c/FLAGS/abc.bsy", "mailer");
  SetModificationTime(flags, before);
  EXPECT_EQ(Search("C:\\FLAGS\\ABC.BSY", kAttrNormal), std::vector<std::string>{"ABC.BSY"});
  EXPECT_EQ(ReadAll("C:\\FLAGS\\ABC.BSY"), "mailer");

  fs::remove(flags + "/abc.bsy");
  Put("c/FLAGS/Abc.Bsy", "again");
  EXPECT_EQ(ReadAll("C:\\FLAGS\\ABC.BSY"), "again");
  fs::remove(flags + "/Abc.Bsy");
  EXPECT_EQ(ReadAll("C:\\FLAGS\\ABC.BSY"), "<error 2>");

  // A directory left alone for long is trusted until its time moves.
  timespec old{ModificationTime(flags).tv_sec - 3600, 0};
  SetModificationTime(flags, old);
  EXPECT_EQ(ReadAll("C:\\FLAGS\\LATE.BSY"), "<error 2>");
  Put("c/FLAGS/late.bsy", "late");
  EXPECT_EQ(ReadAll("C:\\FLAGS\\LATE.BSY"), "late");

  // A remembered spelling that vanished is not trusted, whatever the directory time says.
  SetModificationTime(flags, old);
  EXPECT_EQ(ReadAll("C:\\FLAGS\\LATE.BSY"), "late");
  fs::remove(flags + "/late.bsy");
  SetModificationTime(flags, old);
  EXPECT_EQ(ReadAll("C:\\FLAGS\\LATE.BSY"), "<error 2>");

  // Our own changes count at once.
  WriteNew("C:\\FLAGS\\OWN.BSY", "own", OpenMode::kReadWriteCreate);
  fs::rename(flags + "/OWN.BSY", flags + "/own.bsy");
  EXPECT_EQ(ReadAll("C:\\FLAGS\\OWN.BSY"), "own");
  EXPECT_EQ(host.Delete("C:\\FLAGS\\OWN.BSY"), 0);
  EXPECT_EQ(ReadAll("C:\\FLAGS\\OWN.BSY"), "<error 2>");
}

TEST_F(PosixHostTest, NamesStayTrueThroughOurOwnChangesAndNoticeOthers) {
  Put("c/BOX/old.zip", "old");
  std::string box = root + "/c/BOX";
  timespec settled{ModificationTime(box).tv_sec - 3600, 0};
  SetModificationTime(box, settled);
  EXPECT_EQ(ReadAll("C:\\BOX\\OLD.ZIP"), "old");

  // Our own creates, renames, deletes and directories count at the next lookup.
  WriteNew("C:\\BOX\\new.zip", "new", OpenMode::kCreateExclusive);
  EXPECT_EQ(ReadAll("C:\\BOX\\NEW.ZIP"), "new");
  EXPECT_EQ(host.Rename("C:\\BOX\\NEW.ZIP", "C:\\BOX\\moved.zip"), 0);
  EXPECT_EQ(ReadAll("C:\\BOX\\NEW.ZIP"), "<error 2>");
  EXPECT_EQ(ReadAll("C:\\BOX\\MOVED.ZIP"), "new");
  EXPECT_EQ(host.Delete("C:\\BOX\\OLD.ZIP"), 0);
  EXPECT_EQ(ReadAll("C:\\BOX\\OLD.ZIP"), "<error 2>");
  EXPECT_EQ(host.MakeDirectory("C:\\BOX\\sub"), 0);
  WriteNew("C:\\BOX\\SUB\\IN.TXT", "in", OpenMode::kReadWriteCreate);
  EXPECT_EQ(Get("c/BOX/sub/IN.TXT"), "in");
  EXPECT_EQ(host.Delete("C:\\BOX\\SUB\\IN.TXT"), 0);
  EXPECT_EQ(host.RemoveDirectory("C:\\BOX\\SUB"), 0);
  EXPECT_EQ(host.Open("C:\\BOX\\SUB\\IN.TXT", OpenMode::kReadWriteCreate), -1);
  EXPECT_EQ(host.LastError(), dos_error::kPathNotFound);
  EXPECT_EQ(Names("c/BOX"), std::vector<std::string>{"moved.zip"});

  // Another program's creates right after one of ours, with the directory time left where our
  // change put it, as changes within the same stamp tick leave it: a name spelt as we look
  // it up is there at once, another spelling once our own view of the names has aged.
  SetModificationTime(box, settled);
  EXPECT_EQ(ReadAll("C:\\BOX\\NONE.ZIP"), "<error 2>");
  WriteNew("C:\\BOX\\OURS.ZIP", "ours", OpenMode::kCreateExclusive);
  timespec ours = ModificationTime(box);
  Put("c/BOX/MAILER.BSY", "busy");
  Put("c/BOX/mailer.flg", "mailer");
  SetModificationTime(box, ours);
  EXPECT_EQ(ReadAll("C:\\BOX\\MAILER.BSY"), "busy");
  clock->tv_sec += 2;
  EXPECT_EQ(ReadAll("C:\\BOX\\MAILER.FLG"), "mailer");

  // A later change by another program moves the time, whatever we recorded.
  SetModificationTime(box, settled);
  EXPECT_EQ(ReadAll("C:\\BOX\\LATE.ZIP"), "<error 2>");
  Put("c/BOX/late.zip", "late");
  SetModificationTime(box, timespec{settled.tv_sec + 60, 0});
  EXPECT_EQ(ReadAll("C:\\BOX\\LATE.ZIP"), "late");
  fs::remove(box + "/moved.zip");
  SetModificationTime(box, timespec{settled.tv_sec + 120, 0});
  EXPECT_EQ(ReadAll("C:\\BOX\\MOVED.ZIP"), "<error 2>");
  EXPECT_EQ(Search("C:\\BOX\\*.*", kAttrNormal),
            (std::vector<std::string>{"LATE.ZIP", "MAILER.BSY", "MAILER.FLG", "OURS.ZIP"}));
}

TEST_F(PosixHostTest, TwoSpellingsOfOneNameSurviveOurDeleteOfOne) {
  Put("c/DUP/b.Zip", "second");
  Put("c/DUP/B.zip", "first");
  SetModificationTime(root + "/c/DUP",
                      timespec{ModificationTime(root + "/c/DUP").tv_sec - 3600, 0});
  EXPECT_EQ(ReadAll("C:\\DUP\\B.ZIP"), "first");
  EXPECT_EQ(host.Delete("C:\\DUP\\B.ZIP"), 0);
  EXPECT_EQ(ReadAll("C:\\DUP\\B.ZIP"), "second");
  EXPECT_EQ(host.Rename("C:\\DUP\\B.ZIP", "C:\\DUP\\C.ZIP"), 0);
  EXPECT_EQ(ReadAll("C:\\DUP\\B.ZIP"), "<error 2>");
  EXPECT_EQ(Names("c/DUP"), std::vector<std::string>{"C.ZIP"});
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

TEST_F(PosixHostTest, SearchOfAnUnchangedDirectoryStillReportsTodaysFiles) {
  Put("c/OUT/a.pkt", "1");
  Put("c/OUT/B.PKT", "22");
  std::string out = root + "/c/OUT";
  timespec settled{ModificationTime(out).tv_sec - 3600, 0};
  SetModificationTime(out, settled);
  EXPECT_EQ(Search("C:\\OUT\\*.PKT", kAttrNormal), (std::vector<std::string>{"A.PKT", "B.PKT"}));

  // Sizes and the files themselves are taken anew by every search.
  Put("c/OUT/a.pkt", "4444");
  fs::remove(out + "/B.PKT");
  SetModificationTime(out, settled);
  FindEntry entry;
  ASSERT_EQ(host.FindFirst("C:\\OUT\\*.PKT", kAttrNormal, entry), 0);
  EXPECT_EQ(entry.name, "A.PKT");
  EXPECT_EQ(entry.size, 4u);
  EXPECT_EQ(host.FindNext(entry), dos_error::kNoMoreFiles);
  host.FindClose(entry);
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
  // Files made or removed during the walk do not change it.
  Put("c/NETMAIL/0.msg", "late");
  fs::remove(root + "/c/NETMAIL/readme");
  std::vector<std::string> rest;
  while (host.FindNext(entry) == 0) {
    rest.push_back(entry.name);
    if (entry.name == "SUB") {
      EXPECT_EQ(entry.attribute, kAttrDirectory);
    }
  }
  EXPECT_EQ(rest, (std::vector<std::string>{"1.MSG", "10.MSG", "2.MSG", "README", "SUB"}));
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

// A directory that cannot be read through (its open, a read of its entries or its stat
// failing with EIO) is no missing directory: every lookup and search that needs it says it
// could not look (31), and nothing is made beside a name it may hold.
TEST_F(PosixHostTest, ADirectoryThatCannotBeReadIsNotTakenAsEmpty) {
  Put("c/BOX/tobesent.$$$", "listed\r\n");
  Put("c/BOX/a.zip", "a");
  const std::string box = root + "/c/BOX";
  struct Fault {
    const char* what;
    std::function<void(PosixCalls&)> apply;
  };
  const Fault faults[] = {
      {"opendir fails",
       [](PosixCalls& calls) {
         calls.opendir = [](const char*) -> DIR* {
           errno = EIO;
           return nullptr;
         };
       }},
      {"readdir breaks off after one entry",
       [](PosixCalls& calls) {
         calls.readdir = [read = 0](DIR* dir) mutable -> dirent* {
           if (++read > 1) {
             errno = EIO;
             return nullptr;
           }
           return ::readdir(dir);
         };
       }},
      {"stat of the directory fails",
       [box](PosixCalls& calls) {
         auto failing = [box](auto real) {
           return [box, real](const char* path, struct stat* info) {
             if (path == box) {
               errno = EIO;
               return -1;
             }
             return real(path, info);
           };
         };
         calls.stat = failing(calls.stat);
         calls.lstat = failing(calls.lstat);
       }},
  };
  for (const Fault& fault : faults) {
    PosixCalls calls;
    fault.apply(calls);
    TestHost faulty(root + "/c", calls);
    faulty.env = host.env;
    FindEntry entry;
    EXPECT_EQ(faulty.FindFirst("C:\\BOX\\*.*", kAttrNormal, entry), 31) << fault.what;
    faulty.FindClose(entry);
    // The lower-case names are found only by reading the directory.
    EXPECT_EQ(faulty.FindFirst("C:\\BOX\\A.ZIP", kAttrNormal, entry), 31) << fault.what;
    faulty.FindClose(entry);
    EXPECT_EQ(faulty.Open("C:\\BOX\\TOBESENT.$$$", OpenMode::kReadWriteCreate), -1) << fault.what;
    EXPECT_EQ(faulty.LastError(), 31) << fault.what;
    EXPECT_EQ(faulty.Delete("C:\\BOX\\A.ZIP"), -1) << fault.what;
    EXPECT_EQ(faulty.LastError(), 31) << fault.what;
    EXPECT_EQ(Names("c/BOX"), (std::vector<std::string>{"a.zip", "tobesent.$$$"})) << fault.what;
  }
  // What is surely not there still says so.
  FindEntry entry;
  EXPECT_EQ(host.FindFirst("C:\\BOX\\*.TIC", kAttrNormal, entry), 18);
  host.FindClose(entry);
  EXPECT_EQ(host.FindFirst("C:\\BOX\\NONE.TIC", kAttrNormal, entry), 18);
  host.FindClose(entry);
  EXPECT_EQ(host.FindFirst("C:\\NOBOX\\*.*", kAttrNormal, entry), 3);
  host.FindClose(entry);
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

TEST(PosixHostProcessTest, ProgramPathIsTheRunningBinaryInDosForm) {
  PosixHost host;
  std::string path = host.ProgramPath();
  EXPECT_EQ(path.find('/'), std::string::npos);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '\\');
  std::replace(path.begin(), path.end(), '\\', '/');
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace zelt
