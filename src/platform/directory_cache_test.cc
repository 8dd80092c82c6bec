#include "platform/directory_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "posix_host_fixture.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

using DirectoryCacheTest = PosixHostTest;

TEST_F(DirectoryCacheTest, LookupsFollowWhatOtherProgramsDoMeanwhile) {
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

TEST_F(DirectoryCacheTest, NamesStayTrueThroughOurOwnChangesAndNoticeOthers) {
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

TEST_F(DirectoryCacheTest, TwoSpellingsOfOneNameSurviveOurDeleteOfOne) {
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

TEST_F(DirectoryCacheTest, SearchOfAnUnchangedDirectoryStillReportsTodaysFiles) {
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

// A directory that cannot be read through (its open, a read of its entries or its stat
// failing with EIO) is no missing directory: every lookup and search that needs it says it
// could not look (31), and nothing is made beside a name it may hold.
TEST_F(DirectoryCacheTest, ADirectoryThatCannotBeReadIsNotTakenAsEmpty) {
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

// The trust rule on its own, on the cache's own clock: kept names prove a name absent only
// while the directory's mtime is the one they were read at, that mtime lay a stamp tick
// before the read (two seconds for whole-second stamps), and the read is under a second old;
// otherwise the directory is read again. Our own change keeps the names true without a read.
TEST_F(DirectoryCacheTest, KeptNamesProveAbsenceOnlyWithinTheTrustRule) {
  constexpr int64_t kSecond = 1'000'000'000;
  constexpr int64_t kTick = 4'000'000;  // the fine stamp tick this cache is told of
  const std::string dir = root + "/c/FLAGS";
  Put("c/FLAGS/other.flg", "");
  struct Case {
    const char* what;
    int64_t mtimeBeforeRead;  // how long before the first read the directory last changed
    bool wholeSecondStamp;    // the directory's mtime has no nanoseconds
    int64_t later;            // how long after the first read the name is looked up again
    bool mtimeMoves;          // the directory's mtime moves between the two lookups
    bool ownChange;           // our own create lands between the two lookups
    bool readAgain;
  };
  const Case cases[] = {
      {"settled, unchanged, fresh", kSecond, false, kSecond / 2, false, false, false},
      {"changed within the stamp tick", kTick / 2, false, 0, false, false, true},
      {"a fine stamp settles after one tick", kTick, false, 0, false, false, false},
      {"a whole-second stamp needs two seconds", kSecond, true, 0, false, false, true},
      {"a whole-second stamp two seconds old", 2 * kSecond, true, 0, false, false, false},
      {"another program moved the mtime", kSecond, false, 0, true, false, true},
      {"names read a second ago", kSecond, false, kSecond, false, false, true},
      {"our own change keeps them true", kSecond, false, kSecond / 2, false, true, false},
  };
  for (const Case& c : cases) {
    int reads = 0;
    PosixCalls calls;
    calls.opendir = [&reads](const char* path) {
      ++reads;
      return ::opendir(path);
    };
    int64_t now = 0;
    DirectoryCache cache(
        calls, [&now] { return now; }, kTick);
    const int64_t base = (ModificationTime(dir).tv_sec + 10) * kSecond;
    const int64_t mtime = c.wholeSecondStamp ? base : base + 123'456;
    SetModificationTime(dir, timespec{mtime / kSecond, static_cast<long>(mtime % kSecond)});
    now = mtime + c.mtimeBeforeRead;
    int lookError = -1;
    EXPECT_FALSE(cache.FindIgnoringCase(dir, "NONE.BSY", lookError)) << c.what;
    EXPECT_EQ(lookError, 0) << c.what;
    ASSERT_EQ(reads, 1) << c.what;

    now += c.later;
    if (c.mtimeMoves) {
      SetModificationTime(dir, timespec{mtime / kSecond + 1, 0});
    }
    if (c.ownChange) {
      const int64_t before = cache.Before(dir);
      Put("c/FLAGS/OWN.BSY", "");
      cache.Changed(dir, "OWN.BSY", {}, before);
    }
    EXPECT_FALSE(cache.FindIgnoringCase(dir, "NONE.BSY", lookError)) << c.what;
    EXPECT_EQ(reads, c.readAgain ? 2 : 1) << c.what;
  }
}

// Names kept up by our own changes are read again once they are a second old, though our
// last change's tick may still run: read then, they stand as the first read did, and the
// next lookup in that tick needs no read of its own.
TEST_F(DirectoryCacheTest, NamesReadAgainInTheTickOfOurOwnChangeStand) {
  constexpr int64_t kSecond = 1'000'000'000;
  constexpr int64_t kTick = 4'000'000;
  const std::string dir = root + "/c/NEW";
  Put("c/NEW/old.zip", "");
  int reads = 0;
  PosixCalls calls;
  calls.opendir = [&reads](const char* path) {
    ++reads;
    return ::opendir(path);
  };
  const int64_t start = (ModificationTime(dir).tv_sec + 10) * kSecond + 123'456;
  SetModificationTime(dir, timespec{start / kSecond, static_cast<long>(start % kSecond)});
  int64_t now = start + kSecond;
  DirectoryCache cache(
      calls, [&now] { return now; }, kTick);
  int lookError = -1;
  EXPECT_FALSE(cache.FindIgnoringCase(dir, "NONE.ZIP", lookError));
  ASSERT_EQ(reads, 1);
  // A second of our own moves into the directory; the last one stamps it just now.
  now += kSecond;
  const int64_t before = cache.Before(dir);
  Put("c/NEW/OWN.ZIP", "");
  SetModificationTime(dir, timespec{now / kSecond, static_cast<long>(now % kSecond)});
  cache.Changed(dir, "OWN.ZIP", {}, before);
  now += kTick / 4;
  EXPECT_FALSE(cache.FindIgnoringCase(dir, "NONE.ZIP", lookError));
  EXPECT_EQ(reads, 2);
  now += kTick / 4;
  EXPECT_FALSE(cache.FindIgnoringCase(dir, "NONE.ZIP", lookError));
  EXPECT_EQ(cache.FindIgnoringCase(dir, "own.zip", lookError), "OWN.ZIP");
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(lookError, 0);
}

// Another program's name made in the stamp tick of our own change leaves the directory's time
// as ours set it: kept names miss it until they age, a listing read again has it.
TEST_F(DirectoryCacheTest, AListingReadAgainSeesAChangeInTheTickOfOurOwn) {
  constexpr int64_t kSecond = 1'000'000'000;
  constexpr int64_t kTick = 4'000'000;
  const std::string dir = root + "/c/FLAGS";
  Put("c/FLAGS/old.flg", "");
  const int64_t start = (ModificationTime(dir).tv_sec + 10) * kSecond + 123'456;
  SetModificationTime(dir, timespec{start / kSecond, static_cast<long>(start % kSecond)});
  int64_t now = start + kSecond;
  // The cache keeps the calls by reference: they outlive it.
  const PosixCalls calls;
  DirectoryCache cache(
      calls, [&now] { return now; }, kTick);
  const DirectoryNames* names = nullptr;
  ASSERT_EQ(cache.Listing(dir, start, now, names), 0);
  const int64_t before = cache.Before(dir);
  Put("c/FLAGS/OWN.`ZL", "");
  const timespec ours = ModificationTime(dir);
  cache.Changed(dir, "OWN.`ZL", {}, before);
  Put("c/FLAGS/OWN.BSY", "");
  SetModificationTime(dir, ours);
  const int64_t mtime = ours.tv_sec * kSecond + ours.tv_nsec;
  now += kTick / 4;

  ASSERT_EQ(cache.Listing(dir, mtime, now, names), 0);
  EXPECT_EQ(names->byUpper.count("OWN.BSY"), 0u);
  ASSERT_EQ(cache.Listing(dir, mtime, now, names, false, Kept::kReadAgain), 0);
  EXPECT_EQ(names->byUpper.count("OWN.BSY"), 1u);
  EXPECT_EQ(names->byUpper.count("OWN.`ZL"), 1u);
}

// A run that only deletes or moves names out of a directory (its messages, its TIC files)
// pays no look at the directory's time for each once the names answer nothing: they are let
// go, and a later lookup reads the directory afresh, another program's names included.
TEST_F(DirectoryCacheTest, NamesThatOnlyFollowOurChangesAreLetGo) {
  constexpr int64_t kSecond = 1'000'000'000;
  constexpr int kChanges = 3 * kIdleChanges;
  for (const bool lookups : {false, true}) {
    const std::string dir = root + (lookups ? "/c/NEW" : "/c/NETMAIL");
    Put(dir.substr(root.size() + 1) + "/old.msg", "");
    int reads = 0;
    int stats = 0;
    PosixCalls calls;
    calls.opendir = [&reads](const char* path) {
      ++reads;
      return ::opendir(path);
    };
    calls.stat = [&stats](const char* path, struct stat* info) {
      ++stats;
      return ::stat(path, info);
    };
    const int64_t settled = (ModificationTime(dir).tv_sec - 3600) * kSecond;
    SetModificationTime(dir, timespec{settled / kSecond, 0});
    int64_t now = settled + 3600 * kSecond;
    DirectoryCache cache(
        calls, [&now] { return now; }, 4'000'000);
    int lookError = -1;
    ASSERT_FALSE(cache.FindIgnoringCase(dir, "NONE.MSG", lookError));
    ASSERT_EQ(reads, 1);
    int lastStats = 0;
    for (int i = 0; i < kChanges; ++i) {
      const int statsBefore = stats;
      const std::string name = std::to_string(i) + ".MSG";
      const int64_t before = cache.Before(dir);
      Put(dir.substr(root.size() + 1) + "/" + name, "");
      cache.Changed(dir, name, {}, before);
      lastStats = stats - statsBefore;
      // Kept up by our own changes, names stand for a second at most.
      now += kSecond / (4 * kChanges);
      if (lookups) {
        EXPECT_EQ(cache.FindIgnoringCase(dir, "none.msg", lookError), std::nullopt);
      }
    }
    EXPECT_EQ(cache.Holds(dir), lookups);
    EXPECT_EQ(reads, 1) << lookups;
    EXPECT_EQ(lastStats, lookups ? 2 : 0);

    // Another program's name, its change hidden in the tick of our last one.
    const timespec ours = ModificationTime(dir);
    Put(dir.substr(root.size() + 1) + "/mailer.msg", "");
    SetModificationTime(dir, ours);
    EXPECT_EQ(cache.FindIgnoringCase(dir, "MAILER.MSG", lookError),
              lookups ? std::nullopt : std::optional<std::string>("mailer.msg"));
    EXPECT_EQ(lookError, 0);
  }
}

}  // namespace
}  // namespace zelt
