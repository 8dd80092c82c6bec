// Runs on the real host over a directory that cannot be read to its end: what it may hold is
// unknown, so nothing it may name is deleted, freed or listed anew.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>

#include "base_files.h"
#include "node_tree.h"

namespace zelt {
namespace {

using testing_base::kNode;
using testing_base::kNormalBase;
using testing_base::kNormalBox;
using testing_base::kToday;
using testing_base::ListOf;
using testing_base::Record;

// System calls under which every read of one directory's entries fails with EIO after the
// first `spare` listings of it, as on a disk that develops a bad sector. hostDirectory is set
// once the tree that names it is made. The clock runs ahead by seconds at every look, so
// that no listing stands in for a later one.
PosixCalls UnreadableDirectory(std::shared_ptr<const std::string> hostDirectory, int spare) {
  auto opened = std::make_shared<std::set<DIR*>>();
  auto listings = std::make_shared<int>(0);
  PosixCalls calls;
  calls.opendir = [=](const char* path) {
    DIR* dir = ::opendir(path);
    if (dir != nullptr && path == *hostDirectory && ++*listings > spare) opened->insert(dir);
    return dir;
  };
  calls.clock_gettime = [looks = time_t{0}](clockid_t clock, timespec* now) mutable {
    const int got = ::clock_gettime(clock, now);
    now->tv_sec += looks += 2;
    return got;
  };
  calls.readdir = [=](DIR* dir) -> dirent* {
    if (opened->count(dir) != 0) {
      errno = EIO;
      return nullptr;
    }
    return ::readdir(dir);
  };
  calls.closedir = [=](DIR* dir) {
    opened->erase(dir);
    return ::closedir(dir);
  };
  return calls;
}

// A tree whose host cannot read the directory dosDirectory (a DOS path on C:).
struct UnreadableTree {
  explicit UnreadableTree(const std::string& dosDirectory, int spare = 0)
      : directory(std::make_shared<std::string>()),
        tree(std::filesystem::temp_directory_path().string(),
             UnreadableDirectory(directory, spare)) {
    *directory = tree.HostPath(dosDirectory);
    if (directory->ends_with('/')) directory->pop_back();
  }
  std::shared_ptr<std::string> directory;
  NodeTree tree;
};

// The box of node 1 as the mailer spells its list: upper case, so that only a read of the
// directory finds it under the name ZELT asks for.
const std::string kListOnDisk = kNormalBox + "\\TOBESENT.$$$";
const std::string kOwnA = kNormalBox + "\\ZELT\\A.ZIP";

void BoxOfNode1(NodeTree& tree, int age) {
  tree.Write(kOwnA, "a");
  tree.Write(kListOnDisk, ListOf({"^" + kOwnA}));
  tree.Write(kNormalBase, Record(kToday - age, "^" + kOwnA));
}

TEST(UnreadableDirectoryTest, AnUnreadableBoxLosesNoFileNoRecordAndGetsNoSecondList) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int age;          // of the box's record, in days
    std::string log;  // a line the run must log, masked
  };
  const Case cases[] = {
      {"-DEL",
       {"-DEL", "5020/1", "0"},
       0,
       "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 31: its attaches kept\r\n"},
      {"-MOVE",
       {"-MOVE", "5020/1", "C:\\HANDOVER"},
       0,
       "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 31: its attaches kept\r\n"},
      {"-KILL of an old attach",
       {"-KILL"},
       30,
       "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 31: its attaches kept\r\n"},
      {"-SCAN with a new attach",
       {"-SCAN"},
       0,
       "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 31: nothing listed in "
       "it\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnreadableTree t(kNormalBox);
    NodeTree& tree = t.tree;
    tree.WriteConfig("KEEP_FILES 10\r\nROBOT Filer\r\n");
    tree.MakeDir("C:\\HANDOVER\\");
    BoxOfNode1(tree, c.age);
    tree.Write("C:\\FILES\\NEW.ZIP", "new");
    WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FILES\\NEW.ZIP", kNode), "\r");
    const std::string base = tree.Read(kNormalBase);

    tree.Run(c.args);
    EXPECT_TRUE(tree.Exists(kOwnA));
    EXPECT_EQ(tree.Read(kListOnDisk), ListOf({"^" + kOwnA}));
    EXPECT_EQ(tree.Read(kNormalBase), base);
    // The mailer reads one list per box: a second spelling beside it would go unseen.
    EXPECT_EQ(tree.List(kNormalBox), (std::vector<std::string>{"TOBESENT.$$$", "ZELT"}));
    EXPECT_TRUE(tree.Exists("C:\\FILES\\NEW.ZIP"));
    if (!c.log.empty()) {
      // Once a run and box, however many attaches the box holds.
      EXPECT_EQ(Occurrences(tree.LogText(), c.log), 1u) << tree.LogText();
    }
  }
}

TEST(UnreadableDirectoryTest, KillDeletesNoNewFileWhileNetmailCannotBeSearched) {
  // The run's first look at NETMAIL, which finds it there, goes through.
  UnreadableTree t(kNetmail, 1);
  NodeTree& tree = t.tree;
  tree.WriteConfig("ROBOT Filer\r\n");
  const std::string waiting = std::string(kNew) + "WAITING.ZIP";
  tree.Write(waiting, "still attached");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", waiting, kNode), "\r");
  // A box stands: with neither a base nor a box, NEW would be kept for that alone.
  tree.MakeDir(std::string(kBoxes) + "024SS001.00");

  tree.Run({"-KILL"});
  EXPECT_TRUE(tree.Exists(waiting));
  EXPECT_EQ(Occurrences(tree.LogText(),
                        "# ##:##:##  Not attached files kept: can't search "
                        "C:\\FIDO\\NETMAIL\\, error 31\r\n"),
            1u)
      << tree.LogText();
}

}  // namespace
}  // namespace zelt
