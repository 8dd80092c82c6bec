/*
 * Checks how a box's list is read, searched, cut and replaced, working on files in a NodeTree
 * whose host can be told to fail a chosen operation. The fixture's tests put raw bytes on disk,
 * run the reader, a ToBeSentList call or a ToBeSentWriter, then compare results with the bytes
 * left in the box and the scratch left in TMP. Where a step fails, the old list must stand unless
 * the new one had already been moved in. The last test wraps the host in WatchedHost, which calls
 * back after file operations, so the list is inspected between the steps of a single Cut and not
 * just at its end.
 */
#include "store/tobesent_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fido/text.h"
#include "host_file.h"
#include "node_tree.h"
#include "store/tobesent_writer.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBox = "C:\\FIDO\\BOXES\\024SS001.00";
// Differs from kListOnDisk in case alone, so a test that writes through one and opens through the
// other also checks that the host finds the name in any case.
constexpr const char* kList = "C:\\FIDO\\BOXES\\024SS001.00\\tobesent.$$$";
// As the mailer names it on disk.
constexpr const char* kListOnDisk = "C:\\FIDO\\BOXES\\024SS001.00\\TOBESENT.$$$";

// GoogleTest builds a new fixture for each test, so lists, injected failures and settings do not
// carry over from one to the next. Members are destroyed in reverse order: ctx goes before the
// tree it was made from.
class ToBeSentTest : public ::testing::Test {
 protected:
  ToBeSentTest() {
    tree.WriteConfig();
    ctx = tree.Context();
  }

  // Replaces the list with bytes and reads it to its end, as the visitor returns true for each
  // line. Gives the whole upper-cased texts or, with entries set, just the entry of each line. A
  // failed read is reported here, so callers need only compare the lines.
  std::vector<std::string> Lines(const std::string& bytes, bool entries = false) {
    tree.Write(kListOnDisk, bytes);
    int handle = tree.host.Open(kList, OpenMode::kReadShared);
    EXPECT_GT(handle, 0);
    std::vector<std::string> lines;
    EXPECT_TRUE(ReadToBeSentLines(*ctx, handle, [&](const ToBeSentLine& line) {
      lines.push_back(entries ? line.entry : line.text);
      return true;
    }));
    tree.host.Close(handle);
    return lines;
  }

  // The box's list files on disk, whatever their case.
  std::vector<std::string> ListFiles() {
    // Names come back as they stand on disk. Comparing the result with one upper-case name
    // therefore checks two things: that there is a single list, and that a rewrite kept the
    // mailer's spelling.
    std::vector<std::string> found;
    for (const std::string& name : tree.List("C:\\FIDO\\BOXES\\024SS001.00\\")) {
      if (ToUpper(name) == "TOBESENT.$$$") found.push_back(name);
    }
    return found;
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

using Texts = std::vector<std::string>;
using Removed = std::map<std::string, int32_t>;

TEST_F(ToBeSentTest, EveryLineEndEndsALineAndNoByteIsLost) {
  struct Case {
    const char* name;
    std::string bytes;
    Texts lines;
  };
  const std::string longLine(5000, 'L');
  // A CR directly followed by LF is one line end; either of them alone is one too. In "D\n\rE" the
  // order is reversed, so LF ends D and CR ends an empty line before E. An end after the last line
  // opens no further line, while a last line without an end still counts. The NUL strings are
  // given with their length (9 bytes for the input), because a plain literal would stop at the
  // first NUL.
  const Case cases[] = {
      {"CR LF", "C:\\A.ZIP\r\n^C:\\B.ZIP\r\n", {"C:\\A.ZIP", "^C:\\B.ZIP"}},
      {"upper-cased whole", "c:\\a.zip 123 x\r\n", {"C:\\A.ZIP 123 X"}},
      {"mixed ends", "A\rB\nC\r\nD\n\rE", {"A", "B", "C", "D", "", "E"}},
      {"empty lines", "\r\nA\r\n\r\n", {"", "A", ""}},
      {"no end at the end", "A\r\nB", {"A", "B"}},
      {"nothing", "", {}},
      {"NUL inside",
       std::string("A\0B\r\nC\0\r\n", 9),
       {std::string("A\0B", 3), std::string("C\0", 2)}},
      {"long line", "X\r\n" + longLine + "\r\nY\r\n", {"X", longLine, "Y"}},
      {"long line lone CR", longLine + "\r" + longLine + "\n", {longLine, longLine}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.name;
  // The entry is the line up to its first space: "c:\f\a.zip 123" gives C:\F\A.ZIP. A leading "^"
  // belongs to the entry and stays.
  EXPECT_EQ(Lines("c:\\f\\a.zip 123\r\n^C:\\B\r\n", true), (Texts{"C:\\F\\A.ZIP", "^C:\\B"}));
}

// The lengths lie at or next to powers of two, to move the line end across places where a block
// may stop. With 2047, CR is byte 2047 and LF byte 2048, counted from 0: a pair split at 2048 must
// still be one end. The form with a lone CR checks that the B after it is not swallowed, and the
// one with an extra LF that its empty line survives.
TEST_F(ToBeSentTest, LineEndsAcrossReadBlocks) {
  for (size_t length :
       {2046u, 2047u, 2048u, 4095u, 4096u, 8191u, 16382u, 16383u, 16384u, 32767u, 65535u}) {
    SCOPED_TRACE(length);
    std::string first(length, 'A');
    EXPECT_EQ(Lines(first + "\r\nB\r\n"), (Texts{first, "B"}));
    EXPECT_EQ(Lines(first + "\rB\r"), (Texts{first, "B"}));
    EXPECT_EQ(Lines(first + "\r\n\nB"), (Texts{first, "", "B"}));
  }
}

TEST_F(ToBeSentTest, VisitorStopsTheReading) {
  tree.Write(kListOnDisk, "A\r\nB\r\nC\r\n");
  int handle = tree.host.Open(kList, OpenMode::kReadShared);
  Texts seen;
  // Stopping early is not a failure: the reader still returns true, and C is never shown to the
  // visitor.
  EXPECT_TRUE(ReadToBeSentLines(*ctx, handle, [&](const ToBeSentLine& line) {
    seen.push_back(line.text);
    return line.text != "B";
  }));
  tree.host.Close(handle);
  EXPECT_EQ(seen, (Texts{"A", "B"}));
}

TEST_F(ToBeSentTest, FailedReadIsReported) {
  tree.Write(kListOnDisk, "A\r\n");
  int handle = tree.host.Open(kList, OpenMode::kReadShared);
  // The failure is set after the open, so that it strikes the read. The reader returns false but
  // leaves the handle open for its caller to close.
  tree.host.Fail(HostOp::kRead, dos_error::kGeneralFailure, "tobesent");
  EXPECT_FALSE(ReadToBeSentLines(*ctx, handle, [](const ToBeSentLine&) { return true; }));
  tree.host.Close(handle);
}

// Holds compares the entry exactly. A lower-case argument is not found, though the line on disk is
// lower case, because lines are upper-cased as they are read and the argument is not. Text after
// the space, a leading part of a path and a name one character short do not match either. The
// empty entry is not found even though "\n\r\n" puts an empty line in the list.
TEST_F(ToBeSentTest, HoldsAnEntryOnItsWholeLine) {
  tree.Write(kListOnDisk, "^C:\\BOX\\58ZELT58.PKT\r\nc:\\files\\a.zip 1234\rC:\\X\\" +
                              std::string(5000, 'Y') + "\n\r\nC:\\OUT\\0000FFFF.MO0");
  struct Case {
    const char* entry;
    bool found;
  };
  const Case cases[] = {
      {"C:\\FILES\\A.ZIP", true},       {"C:\\OUT\\0000FFFF.MO0", true},
      {"^C:\\BOX\\58ZELT58.PKT", true}, {"c:\\files\\a.zip", false},
      {"C:\\FILES\\A.ZIP 1234", false}, {"C:\\FILES", false},
      {"C:\\OUT\\0000FFFF.MO", false},  {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Holds(c.entry), c.found) << c.entry;
  // The line after the long one and a lone CR is whole.
  EXPECT_TRUE(ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Holds("C:\\X\\" + std::string(5000, 'Y')));
  // A box that does not exist has no list to open, which answers false like an entry that is not
  // listed.
  EXPECT_FALSE(
      ToBeSentList(*ctx, BoxPathsAt(*ctx, "C:\\FIDO\\BOXES\\NONE")).Holds("C:\\FILES\\A.ZIP"));
}

TEST_F(ToBeSentTest, HoldsWritesItsDebugLine) {
  ctx->settings.DEBUG = true;
  tree.Write(kListOnDisk, "A\r\n");
  EXPECT_TRUE(ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Holds("A"));
  EXPECT_EQ(tree.LogText(), "Check file A is in tobesent\r\n");
}

// Both lines of A count, the one with "99" after it too, as the entry ends at the space. The line
// that stays is written as its entry alone: "c:\f\b.zip extra" becomes C:\F\B.ZIP.
TEST_F(ToBeSentTest, CutDropsEveryLineOfTheEntry) {
  tree.Write(kListOnDisk, "C:\\F\\A.ZIP\r\nc:\\f\\b.zip extra\r\nC:\\F\\A.ZIP 99\r\n");
  EXPECT_EQ(ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Cut({"C:\\F\\A.ZIP"}).removed,
            (Removed{{"C:\\F\\A.ZIP", 2}}));
  EXPECT_EQ(ListFiles(), Texts{"TOBESENT.$$$"});
  EXPECT_EQ(tree.Read(kListOnDisk), "C:\\F\\B.ZIP\r\n");
  EXPECT_TRUE(tree.List(kTmp).empty());
}

TEST_F(ToBeSentTest, CutOfTheOnlyEntryLeavesTheBoxWithoutAList) {
  ctx->settings.DEBUG = true;
  tree.Write(kListOnDisk, "C:\\F\\A.ZIP\r\n");
  EXPECT_EQ(ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Cut({"C:\\F\\A.ZIP"}).removed,
            (Removed{{"C:\\F\\A.ZIP", 1}}));
  // With no line left the list is deleted and not written empty. Removed still reports the entry
  // with its count.
  EXPECT_TRUE(ListFiles().empty());
  EXPECT_EQ(tree.LogText(), "Killing files from tobesent\r\n ");
}

TEST_F(ToBeSentTest, CutKeepsDamagedLinesWhole) {
  const std::string longLine = "C:\\" + std::string(5000, 'Q');
  // Ten bytes with the NUL; without the length the string would end after "C:\N".
  const std::string withNul("C:\\N\0L.ZIP", 10);
  tree.Write(kListOnDisk,
             "C:\\F\\A.ZIP\r" + longLine + "\n" + withNul + "\r\nC:\\F\\A.ZIP\nC:\\F\\B.ZIP\r\n");
  EXPECT_EQ(ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Cut({"C:\\F\\A.ZIP"}).removed,
            (Removed{{"C:\\F\\A.ZIP", 2}}));
  // Kept lines come through whole whatever their length or bytes, but a rewrite ends each by CR
  // LF, whichever end it had before.
  EXPECT_EQ(tree.Read(kListOnDisk), longLine + "\r\n" + withNul + "\r\nC:\\F\\B.ZIP\r\n");
}

// No value in removed means that a caller may not take the entry as gone. That differs from an
// empty map, which says that the list was dealt with and did not hold it. Whichever step fails,
// the old list must be untouched byte for byte and the scratch in TMP gone.
TEST_F(ToBeSentTest, CutGivesNothingAndKeepsTheListWhenItCannotFinish) {
  const std::string list = "C:\\F\\A.ZIP\r\nC:\\F\\B.ZIP\r\n";
  struct Case {
    const char* name;
    HostOp op;
    const char* pathPart;
  };
  const Case cases[] = {
      {"list cannot be opened", HostOp::kOpen, "024SS001.00"},
      {"scratch cannot be made", HostOp::kOpen, "TMP"},
      {"list read fails", HostOp::kRead, "024SS001.00"},
      {"scratch write fails", HostOp::kWrite, "TMP"},
      {"new list cannot be moved in", HostOp::kRename, "TMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.Write(kListOnDisk, list);
    // Clears the failure of the previous case first, so that each pass meets its own alone.
    tree.host.ClearFailures();
    tree.host.Fail(c.op, dos_error::kAccessDenied, c.pathPart);
    EXPECT_EQ(ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Cut({"C:\\F\\A.ZIP"}).removed,
              std::nullopt);
    EXPECT_EQ(tree.Read(kListOnDisk), list);
    EXPECT_TRUE(tree.List(kTmp).empty());
  }
  // Nothing kept, but the list cannot be deleted.
  tree.host.ClearFailures();
  // A is the one line, so the cut has to delete the list; when the delete is refused, the cut as a
  // whole has failed.
  tree.Write(kListOnDisk, "C:\\F\\A.ZIP\r\n");
  tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "024SS001.00");
  EXPECT_EQ(ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Cut({"C:\\F\\A.ZIP"}).removed, std::nullopt);
}

// Several entries leave in one rewrite; what each lost is told, and whether a list that could
// not be flushed stands new or old, so that a caller keeps the copy of a file it handed over.
TEST_F(ToBeSentTest, CutTellsWhatWentAndWhatStands) {
  // A stands twice, the second time with text after it, and B ends in a lone LF. A rewrite would
  // change both, so the case that drops nothing can tell a list left alone from one written again.
  const std::string list = "C:\\F\\A.ZIP\r\nC:\\F\\B.ZIP\nC:\\F\\A.ZIP 1\r\nC:\\F\\C.ZIP\r\n";
  struct Case {
    const char* name;
    std::optional<HostOp> fail;
    const char* pathPart;
    std::set<std::string> entries;
    std::optional<Removed> removed;
    bool inPlace;
    std::string after;  // the list on disk
  } cases[] = {
      {"two entries",
       std::nullopt,
       "",
       {"C:\\F\\A.ZIP", "C:\\F\\C.ZIP", "C:\\F\\X.ZIP"},
       Removed{{"C:\\F\\A.ZIP", 2}, {"C:\\F\\C.ZIP", 1}},
       true,
       "C:\\F\\B.ZIP\r\n"},
      // Nothing to drop: the list keeps even its own line ends.
      {"no entry listed", std::nullopt, "", {"C:\\F\\X.ZIP"}, Removed{}, false, list},
      {"directory not flushed",
       HostOp::kFlushDirectory,
       "024SS001.00",
       {"C:\\F\\B.ZIP"},
       std::nullopt,
       true,
       "C:\\F\\A.ZIP\r\nC:\\F\\A.ZIP\r\nC:\\F\\C.ZIP\r\n"},
      {"new list not flushed",
       HostOp::kFlushFile,
       "TMP",
       {"C:\\F\\B.ZIP"},
       std::nullopt,
       false,
       list},
      {"new list not moved in",
       HostOp::kRename,
       "TMP",
       {"C:\\F\\B.ZIP"},
       std::nullopt,
       false,
       list},
  };
  // The flush cases show the order of the steps. When the scratch cannot be flushed, the old list
  // stands, as nothing has been moved yet. When the box's directory cannot be flushed, the move is
  // already done: removed is empty of a value, yet inPlace is true and the new list is on disk. An
  // entry that had no line, such as X, is absent from the map and not given as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.Write(kListOnDisk, list);
    tree.host.ClearFailures();
    if (c.fail) tree.host.Fail(*c.fail, dos_error::kGeneralFailure, c.pathPart);
    const EntriesCut cut = ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Cut(c.entries);
    EXPECT_EQ(cut.removed, c.removed);
    // The flag has a meaning just where removed has no value, so its entry in the other cases is
    // not compared.
    if (!c.removed) {
      EXPECT_EQ(cut.inPlace, c.inPlace);
    }
    EXPECT_EQ(tree.Read(kListOnDisk), c.after);
    EXPECT_TRUE(tree.List(kTmp).empty());
  }
  // A list that is not there holds nothing; one of no line left goes.
  tree.host.ClearFailures();
  // A missing list gives an empty map and not a missing value: nothing is listed there, so nothing
  // failed.
  EXPECT_EQ(
      ToBeSentList(*ctx, BoxPathsAt(*ctx, "C:\\FIDO\\BOXES\\NONE")).Cut({"C:\\F\\A.ZIP"}).removed,
      Removed{});
  tree.Write(kListOnDisk, "C:\\F\\A.ZIP\r\n");
  EXPECT_EQ(ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Cut({"C:\\F\\A.ZIP"}).removed,
            (Removed{{"C:\\F\\A.ZIP", 1}}));
  EXPECT_TRUE(ListFiles().empty());
}

// The order is Open, Add for each line, then Commit, which moves the scratch over the list. The
// 3000 lines come to 31890 bytes. The inner blocks matter: the second writer's destructor must run
// before the checks after it, which show that a writer without a Commit removes its scratch and
// leaves the list as it was.
TEST_F(ToBeSentTest, WriterReplacesTheListAndCleansUp) {
  tree.Write(kListOnDisk, "OLD\r\n");
  {
    ToBeSentWriter writer(*ctx);
    ASSERT_TRUE(writer.Open());
    for (int i = 0; i < 3000; ++i) EXPECT_TRUE(writer.Add("C:\\F\\" + std::to_string(i)));
    EXPECT_EQ(writer.lines(), 3000u);
    EXPECT_TRUE(writer.Commit(kList));
  }
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "C:\\F\\" + std::to_string(i) + "\r\n";
  EXPECT_EQ(tree.Read(kListOnDisk), expected);
  EXPECT_EQ(ListFiles(), Texts{"TOBESENT.$$$"});
  EXPECT_TRUE(tree.List(kTmp).empty());
  {
    ToBeSentWriter writer(*ctx);
    ASSERT_TRUE(writer.Open());
    writer.Add("LEFT");
    EXPECT_EQ(tree.List(kTmp), Texts{"tobesent.$$$"});
  }  // destroyed uncommitted
  EXPECT_TRUE(tree.List(kTmp).empty());
  EXPECT_EQ(tree.Read(kListOnDisk), expected);
}

// Open must empty a scratch file left in TMP: "A\r\n" is 3 bytes, so the tail of the longer old
// text would otherwise follow it into the list. No list is written beforehand, so the box
// directory is made by hand, and Commit also runs with nothing to replace.
TEST_F(ToBeSentTest, WriterStartsFromAFreshScratchFile) {
  tree.Write("C:\\FIDO\\TMP\\tobesent.$$$", "LEFTOVER FROM A CRASH\r\nMORE\r\n");
  tree.MakeDir("C:\\FIDO\\BOXES\\024SS001.00\\");
  ToBeSentWriter writer(*ctx);
  ASSERT_TRUE(writer.Open());
  writer.Add("A");
  EXPECT_TRUE(writer.Commit(kList));
  EXPECT_EQ(tree.Read(kList), "A\r\n");
}

// A host that looks at the box's list after every operation, as the mailer could.
class WatchedHost : public Host {
 public:
  // Keeps a reference to inner, which must outlive this object. The look must not call file
  // operations on this host, since each would run the look again without end.
  WatchedHost(Host& inner, std::function<void()> look) : inner_(inner), look_(std::move(look)) {}

  std::string ProgramPath() override { return inner_.ProgramPath(); }
  std::optional<std::string> GetEnv(const std::string& name) override {
    return inner_.GetEnv(name);
  }
  HostDate Today() override { return inner_.Today(); }
  HostTime Now() override { return inner_.Now(); }
  void Wait(int seconds) override { inner_.Wait(seconds); }
  int Open(const std::string& path, OpenMode mode) override {
    return Looked(inner_.Open(path, mode));
  }
  int32_t Read(int handle, void* buffer, int32_t count) override {
    return Looked(inner_.Read(handle, buffer, count));
  }
  int32_t Write(int handle, const void* buffer, int32_t count) override {
    return Looked(inner_.Write(handle, buffer, count));
  }
  int64_t Seek(int handle, int64_t offset, SeekFrom from) override {
    return Looked(inner_.Seek(handle, offset, from));
  }
  int Close(int handle) override { return Looked(inner_.Close(handle)); }
  int Truncate(int handle, int64_t size) override { return Looked(inner_.Truncate(handle, size)); }
  int FlushFile(int handle) override { return Looked(inner_.FlushFile(handle)); }
  std::optional<std::string> HostPath(const std::string& dosPath) override {
    return inner_.HostPath(dosPath);
  }
  std::string DosPath(const std::string& hostPath) override { return inner_.DosPath(hostPath); }
  int ProcessId() override { return inner_.ProcessId(); }
  bool ProcessRuns(int pid) override { return inner_.ProcessRuns(pid); }
  int FlushDirectory(const std::string& path) override {
    return Looked(inner_.FlushDirectory(path));
  }
  int Delete(const std::string& path) override { return Looked(inner_.Delete(path)); }
  int Rename(const std::string& from, const std::string& to) override {
    return Looked(inner_.Rename(from, to));
  }
  int RenameNew(const std::string& from, const std::string& to) override {
    return Looked(inner_.RenameNew(from, to));
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    return Looked(inner_.SameFile(a, b));
  }
  int64_t SizeWhileNamed(int handle, const std::string& path) override {
    return Looked(inner_.SizeWhileNamed(handle, path));
  }
  int LockFile(int handle, const std::string& path) override {
    return Looked(inner_.LockFile(handle, path));
  }
  int MakeDirectory(const std::string& path) override { return Looked(inner_.MakeDirectory(path)); }
  int RemoveDirectory(const std::string& path) override {
    return Looked(inner_.RemoveDirectory(path));
  }
  int FindFirst(const std::string& pattern, int attributes, FindEntry& entry) override {
    return Looked(inner_.FindFirst(pattern, attributes, entry));
  }
  int FindNext(FindEntry& entry) override { return Looked(inner_.FindNext(entry)); }
  // Returns nothing, so it cannot pass through Looked and goes straight to the inner host.
  void FindClose(FindEntry& entry) override { inner_.FindClose(entry); }
  int64_t FreeSpace(int drive) override { return inner_.FreeSpace(drive); }
  int CurrentDrive() override { return inner_.CurrentDrive(); }
  void Console(const std::string& text) override { inner_.Console(text); }
  bool ConsoleIsTerminal() override { return inner_.ConsoleIsTerminal(); }
  void ConsoleToErrors() override { inner_.ConsoleToErrors(); }
  void Document(const std::string& text) override { inner_.Document(text); }
  std::string DriveProblem(const std::string& path) override { return inner_.DriveProblem(path); }
  int LastError() override { return inner_.LastError(); }

  int operations = 0;

 private:
  // The argument is evaluated before the body runs, so the inner operation has already taken
  // effect when the look happens, and its result is handed on unchanged.
  template <typename T>
  T Looked(T result) {
    ++operations;
    look_();
    return result;
  }

  Host& inner_;
  std::function<void()> look_;
};

TEST(ToBeSentMailerViewTest, TheListIsNeverMissingNorHalfWritten) {
  for (const char* drive : {"C", "D"}) {
    SCOPED_TRACE(drive);
    NodeTree tree;
    // Maps drive D to a directory of its own in the tree, so D:\BOX and root/d/BOX name the same
    // box below.
    tree.host.env["ZELT_DRIVE_D"] = tree.root + "/d";
    tree.WriteConfig();
    // This context supplies the settings, day and log handle for the watched one. The handle works
    // there too, since the watched host passes its calls to the same inner host.
    auto plain = tree.Context();
    // The box on the TMP drive (a rename) or on another drive (copy beside, then rename).
    const fs::path boxDir = std::string(drive) == "C"
                                ? fs::path(tree.HostPath("C:\\FIDO\\BOXES\\024SS001.00"))
                                : fs::path(tree.root + "/d/BOX");
    const std::string box = std::string(drive) == "C" ? kBox : std::string("D:\\BOX");
    fs::create_directories(boxDir);
    std::string old;
    for (int i = 0; i < 4000; ++i) old += "C:\\F\\" + std::to_string(i) + ".ZIP\r\n";
    // The stream is a temporary, closed at the end of this statement, so the whole old list is on
    // disk before the first look.
    std::ofstream(boxDir / "TOBESENT.$$$", std::ios::binary) << old;
    std::string expected = old;
    // The line is 11 characters and CR LF, 13 bytes in all: the list goes from 58890 bytes to
    // 58877.
    expected.erase(expected.find("C:\\F\\17.ZIP\r\n"), 13);

    int looks = 0;
    std::vector<std::string> faults;
    // Reads the box through the standard library and not through a host, so a look neither
    // triggers another nor meets the watched calls. Faults are gathered, not asserted here, and
    // are checked together after the cut.
    WatchedHost watched(tree.host, [&] {
      ++looks;
      std::vector<std::string> names;
      for (const auto& item : fs::directory_iterator(boxDir)) {
        std::string name = item.path().filename().string();
        if (ToUpper(name) == "TOBESENT.$$$") names.push_back(name);
      }
      // Exactly one file may bear the list's name, in whatever case. A copy being built beside it
      // under another name is not counted.
      if (names.size() != 1) {
        faults.push_back("lists in the box: " + std::to_string(names.size()));
        return;
      }
      std::string now = ReadHostFile(boxDir / names[0]);
      // The list must be wholly old or wholly new; any partly written state matches neither and is
      // recorded with its size.
      if (now != old && now != expected) faults.push_back("list of " + std::to_string(now.size()));
    });
    RunContext ctx(watched, Flavour::kDos);
    ctx.settings = plain->settings;
    ctx.todayDay = plain->todayDay;
    ctx.logHandle = plain->logHandle;

    EXPECT_EQ(ToBeSentList(ctx, BoxPathsAt(ctx, box)).Cut({"C:\\F\\17.ZIP"}).removed,
              (Removed{{"C:\\F\\17.ZIP", 1}}));
    // Guards against an empty pass: had the cut gone round the watched host, there would be no
    // faults simply because nothing was looked at.
    EXPECT_GT(looks, 5);
    EXPECT_EQ(faults, std::vector<std::string>{});
    // Compared inside EXPECT_TRUE, so a mismatch does not print two lists of some 58 KB.
    EXPECT_TRUE(ReadHostFile(boxDir / "TOBESENT.$$$") == expected);
    // Nothing but the list is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(boxDir), {}), 1);
  }
}

}  // namespace
}  // namespace zelt
