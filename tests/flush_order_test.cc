// Flushes to disk end to end: the whole program on a node tree whose system calls are watched,
// so that every file renamed into place is seen to be on disk first, and NOSYNC to ask for no
// flush at all while leaving the same tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base_files.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kNode2{2, 5020, 2, 0};

// One watched call, its path upper-cased as the DOS names are written.
struct Event {
  enum Kind { kWrite, kFileFlush, kDirectoryFlush, kNameMade, kNameGone } kind;
  std::string path;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string ParentOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// What the watched calls saw: which files were written since their last flush, and every
// rename of a file that was not.
struct Watch {
  std::vector<Event> events;
  std::map<int, std::string> paths;  // open descriptors
  std::set<std::string> unflushed;   // written, not flushed since
  std::set<std::string> written;     // written at all this run
  std::vector<std::string> renamedUnflushed;
  int renamedWritten = 0;  // renames of a file this run wrote
  int fileFlushes = 0;
  int directoryFlushes = 0;
  // Directories that got or lost a name since their last flush.
  std::set<std::string> namesUnflushed;
  // Each attach message deleted while something of the boxes, bases or NEW was not on disk.
  std::vector<std::string> deletedTooSoon;
  int messagesDeleted = 0;

  void Note(Event::Kind kind, std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    events.push_back({kind, Upper(path)});
  }

  // The first step at a path ending in tail, of that kind; events.size() when there is none.
  size_t First(Event::Kind kind, const std::string& tail, size_t from = 0) const {
    for (size_t i = from; i < events.size(); ++i) {
      if (events[i].kind == kind && events[i].path.ends_with(tail)) return i;
    }
    return events.size();
  }
  // Empty when the file ending in tail was written and its last write before step was
  // flushed before it; else what went wrong.
  std::string DataOnDiskBefore(const std::string& tail, size_t step) const {
    std::optional<size_t> lastWrite;
    for (size_t i = 0; i < step && i < events.size(); ++i) {
      if (events[i].kind == Event::kWrite && events[i].path.ends_with(tail)) lastWrite = i;
    }
    if (step >= events.size()) return "no such step";
    if (!lastWrite) return tail + " not written before the step";
    for (size_t i = *lastWrite; i < step; ++i) {
      if (events[i].kind == Event::kFileFlush && events[i].path.ends_with(tail)) return "";
    }
    return tail + " not flushed before " + events[step].path;
  }
  // Empty when the directory ending in tail had a name made or removed before step, and the
  // last such change was followed by a flush of the directory before the step.
  std::string NamesOnDiskBefore(const std::string& tail, size_t step) const {
    std::optional<size_t> changed;
    for (size_t i = 0; i < step && i < events.size(); ++i) {
      const bool name = events[i].kind == Event::kNameMade || events[i].kind == Event::kNameGone;
      if (name && ParentOf(events[i].path).ends_with(tail)) changed = i;
    }
    if (step >= events.size()) return "no such step";
    if (!changed) return tail + " had no new name before the step";
    for (size_t i = *changed; i < step; ++i) {
      if (events[i].kind == Event::kDirectoryFlush && events[i].path.ends_with(tail)) return "";
    }
    return "the names of " + tail + " not flushed before " + events[step].path;
  }

  void Renamed(const std::string& from) {
    if (written.count(from) != 0) ++renamedWritten;
    if (unflushed.count(from) != 0) renamedUnflushed.push_back(from);
    unflushed.erase(from);
    written.erase(from);
  }
  void NameChanged(const std::string& path) {
    namesUnflushed.insert(fs::path(path).lexically_normal().parent_path().string());
  }
  // What serves the messages: the boxes with their lists and packets, the bases, NEW.
  static bool ServesMessages(const std::string& path) {
    for (const char* part : {"/FIDO/BOXES", "/FIDO/BASE", "/FIDO/NEW"}) {
      if (path.find(part) != std::string::npos) return true;
    }
    return false;
  }
  void Unlinked(const std::string& path) {
    NameChanged(path);
    if (path.find("/FIDO/NETMAIL/") == std::string::npos || !path.ends_with(".MSG")) return;
    ++messagesDeleted;
    for (const std::set<std::string>* pending : {&unflushed, &namesUnflushed}) {
      for (const std::string& item : *pending) {
        if (ServesMessages(item)) deletedTooSoon.push_back(path + " before " + item);
      }
    }
  }
};

PosixCalls Watched(std::shared_ptr<Watch> watch) {
  PosixCalls calls;
  const PosixCalls real;
  calls.open = [=](const char* path, int flags, mode_t mode) {
    const bool made = (flags & O_CREAT) != 0 && access(path, F_OK) != 0;
    const int fd = real.open(path, flags, mode);
    if (fd >= 0) watch->paths[fd] = fs::path(path).lexically_normal().string();
    if (fd >= 0 && made) watch->NameChanged(path);
    return fd;
  };
  calls.close = [=](int fd) {
    watch->paths.erase(fd);
    return real.close(fd);
  };
  calls.write = [=](int fd, const void* buffer, size_t count) {
    const ssize_t put = real.write(fd, buffer, count);
    if (put > 0 && watch->paths.count(fd) != 0) {
      watch->unflushed.insert(watch->paths[fd]);
      watch->written.insert(watch->paths[fd]);
      watch->Note(Event::kWrite, watch->paths[fd]);
    }
    return put;
  };
  calls.fdatasync = [=](int fd) {
    ++watch->fileFlushes;
    if (watch->paths.count(fd) != 0) {
      watch->unflushed.erase(watch->paths[fd]);
      watch->Note(Event::kFileFlush, watch->paths[fd]);
    }
    return real.fdatasync(fd);
  };
  calls.fsync = [=](int fd) {
    ++watch->directoryFlushes;
    if (watch->paths.count(fd) != 0) {
      std::string directory = watch->paths[fd];
      while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
      watch->namesUnflushed.erase(directory);
    }
    if (watch->paths.count(fd) != 0) watch->Note(Event::kDirectoryFlush, watch->paths[fd]);
    return real.fsync(fd);
  };
  calls.rename = [=](const char* from, const char* to) {
    watch->Renamed(from);
    watch->NameChanged(from);
    watch->NameChanged(to);
    watch->Note(Event::kNameGone, from);
    watch->Note(Event::kNameMade, to);
    return real.rename(from, to);
  };
  calls.renameat2 = [=](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    watch->Renamed(from);
    watch->NameChanged(from);
    watch->NameChanged(to);
    watch->Note(Event::kNameGone, from);
    watch->Note(Event::kNameMade, to);
    return real.renameat2(fromDir, from, toDir, to, flags);
  };
  calls.link = [=](const char* from, const char* to) {
    watch->Renamed(from);
    watch->NameChanged(to);
    watch->Note(Event::kNameMade, to);
    return real.link(from, to);
  };
  calls.unlink = [=](const char* path) {
    watch->Unlinked(fs::path(path).lexically_normal().string());
    const int result = real.unlink(path);
    if (result == 0) watch->Note(Event::kNameGone, path);
    return result;
  };
  calls.mkdir = [=](const char* path, mode_t mode) {
    watch->NameChanged(path);
    const int result = real.mkdir(path, mode);
    if (result == 0) watch->Note(Event::kNameMade, path);
    return result;
  };
  calls.rmdir = [=](const char* path) {
    const int result = real.rmdir(path);
    if (result == 0) watch->Note(Event::kNameGone, path);
    return result;
  };
  return calls;
}

// Every file under the tree but the configuration, with its bytes, the log's time stamps aside.
std::map<std::string, std::string> Contents(const NodeTree& tree) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(tree.root)) {
    // The configuration differs by the switch itself.
    if (!item.is_regular_file() || item.path().filename() == "ZELT.CTL") continue;
    const std::string relative = fs::relative(item.path(), tree.root).string();
    std::ifstream in(item.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    files[relative] = relative.ends_with("ZELT.LOG") ? MaskStamps(bytes) : bytes;
  }
  return files;
}

class FlushOrderTest : public ::testing::Test {
 protected:
  // A day's -SCAN: files from PASS and OUTBOUND for two nodes, one with a letter, then -KILL.
  static void DayOfWork(NodeTree& tree, const std::string& extraConfig) {
    tree.WriteConfig("ROBOT Filer\r\n" + extraConfig);
    tree.Write("C:\\FIDO\\PASS\\A.ZIP", "a");
    tree.Write("C:\\FIDO\\OUT\\B.ZIP", "b");
    tree.Write("C:\\FIDO\\PASS\\C.ZIP", "c");
    WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\A.ZIP", kNode1));
    WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FIDO\\OUT\\B.ZIP", kNode1),
                 "A letter with the file.\r");
    WriteMessage(tree, "3.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\C.ZIP", kNode2),
                 "Another letter.\r");
    EXPECT_EQ(tree.Run({"-SCAN"}), 0) << tree.host.console;
    EXPECT_EQ(tree.Run({"-KILL"}), 0) << tree.host.console;
  }
};

TEST_F(FlushOrderTest, EveryFileRenamedIntoPlaceIsOnDiskFirst) {
  auto watch = std::make_shared<Watch>();
  NodeTree tree(fs::temp_directory_path().string(), Watched(watch));
  DayOfWork(tree, "");
  EXPECT_TRUE(watch->renamedUnflushed.empty())
      << "renamed before its data was flushed: " << watch->renamedUnflushed.front();
  // Lists, packets and the busy flag were made through scratch files and renamed.
  EXPECT_GE(watch->renamedWritten, 3);
  EXPECT_GE(watch->fileFlushes, watch->renamedWritten);
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{});
}

TEST_F(FlushOrderTest, NosyncFlushesNothingAndLeavesTheSameTree) {
  auto synced = std::make_shared<Watch>();
  NodeTree withFlush(fs::temp_directory_path().string(), Watched(synced));
  DayOfWork(withFlush, "");
  auto unsynced = std::make_shared<Watch>();
  NodeTree without(fs::temp_directory_path().string(), Watched(unsynced));
  DayOfWork(without, "NOSYNC\r\n");
  EXPECT_GT(synced->fileFlushes, 0);
  EXPECT_EQ(unsynced->fileFlushes, 0);
  EXPECT_EQ(unsynced->directoryFlushes, 0);
  EXPECT_FALSE(unsynced->renamedUnflushed.empty());
  EXPECT_EQ(Contents(without), Contents(withFlush));
}

TEST_F(FlushOrderTest, AnAttachMessageGoesOnlyOnceWhatServesItIsOnDisk) {
  auto watch = std::make_shared<Watch>();
  NodeTree tree(fs::temp_directory_path().string(), Watched(watch));
  tree.WriteConfig("ROBOT Filer\r\n");
  tree.Write("C:\\FIDO\\PASS\\A.ZIP", "a");
  tree.Write("C:\\FIDO\\OUT\\B.ZIP", "b");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\A.ZIP", kNode1),
               "A letter with the file.\r");
  WriteMessage(tree, "2.MSG", AttachHeader("Filer", "C:\\FIDO\\OUT\\B.ZIP", kNode2));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0) << tree.host.console;
  EXPECT_EQ(watch->messagesDeleted, 2);
  EXPECT_TRUE(watch->deletedTooSoon.empty()) << watch->deletedTooSoon.front();
}

// A hub's day for one node: a thousand attaches cost a few flushes, not one or more each.
TEST_F(FlushOrderTest, AThousandAttachesForOneNodeCostAHandfulOfFlushes) {
  auto watch = std::make_shared<Watch>();
  NodeTree tree(fs::temp_directory_path().string(), Watched(watch));
  tree.WriteConfig("ROBOT Filer\r\n");
  constexpr int kAttaches = 1000;
  for (int i = 1; i <= kAttaches; ++i) {
    const std::string file = "C:\\FIDO\\PASS\\F" + std::to_string(i) + ".ZIP";
    tree.Write(file, "f");
    WriteMessage(tree, std::to_string(i) + ".MSG", AttachHeader("Filer", file, kNode1),
                 i % 2 == 0 ? "A letter.\r" : "");
  }
  ASSERT_EQ(tree.Run({"-SCAN"}), 0) << tree.host.console;
  EXPECT_EQ(watch->messagesDeleted, kAttaches);
  EXPECT_TRUE(watch->deletedTooSoon.empty()) << watch->deletedTooSoon.front();
  EXPECT_LE(watch->fileFlushes + watch->directoryFlushes, 20)
      << watch->fileFlushes << " file and " << watch->directoryFlushes << " directory flushes";
  EXPECT_EQ(tree.List(kNew).size(), static_cast<size_t>(kAttaches));
}

// A box as -KILL, -DEL and -MOVE meet it: attaches of 20 days ago lying in the box's ZELT
// directory, listed and recorded; a notice packet already there, so that a notice is an append
// in place; a box packet with an old letter and one of today. -MOVE's target holds a packet of
// netmail already, and NETMAIL a letter for the node.
void OldBox(NodeTree& tree, int attaches) {
  using namespace testing_base;
  tree.WriteConfig("KEEP_FILES 10\r\nMESSAGE ALWAYS\r\n");
  auto ctx = tree.Context();
  std::vector<std::string> lines{"^" + kNormalBox + "\\58ZELT58.PKT"};
  std::string records;
  for (int i = 0; i < attaches; ++i) {
    const std::string entry = "^" + kNormalBox + "\\ZELT\\F" + std::to_string(i) + ".ZIP";
    tree.Write(entry.substr(1), "file " + std::to_string(i));
    lines.push_back(entry);
    records += Record(kToday - 20, entry);
  }
  tree.Write(kNormalList, ListOf(lines));
  tree.Write(kNormalBase, records);
  tree.Write(kNormalBox + "\\zeltkill.pkt", PacketWith(*ctx, tree, {"Earlier notice"}));
  tree.Write(
      kNormalBox + "\\58zelt58.pkt",
      DatedPacket(*ctx, tree, {{"01 Dec 26  10:00:00", "Old"}, {"22 Dec 26  09:00:00", "New"}}));
  tree.MakeDir("C:\\HANDOVER\\");
  tree.Write("C:\\HANDOVER\\netmails.pkt", PacketWith(*ctx, tree, {"Earlier netmail"}));
  WriteMessage(tree, "1.MSG", NetmailHeader("Ivan", "Sysop", "Plain", kOurNode, kNode, 0),
               "Netmail for node 1\r");
  tree.host.Close(ctx->logHandle);
}

// A request to the robot, answered during -SCAN.
void RobotRequest(NodeTree& tree, int) {
  tree.WriteConfig();
  WriteMessage(tree, "1.MSG",
               NetmailHeader("Ivan", "Zelt", "robot", kNode2, kOurNode, kAttrPrivate), "%HELP\r");
}

// Before the first step of a kind at a path (after an earlier one, when given), a file's data or
// a directory's names are on disk.
struct Step {
  Event::Kind kind;
  const char* tail;
};
struct OnDisk {
  bool names;        // the directory's names, else the file's data
  const char* tail;  // of the file or directory
  Step before;
  std::optional<Step> after = std::nullopt;
};

struct OrderCase {
  const char* name;
  std::function<void(NodeTree&, int)> build;
  std::vector<std::string> args;
  std::vector<OnDisk> onDisk;
};

const char kBox[] = "BOXES/024SS001.00";
const char kZelt[] = "BOXES/024SS001.00/ZELT";

const OrderCase kOrderCases[] = {
    {"kill",
     OldBox,
     {"-KILL"},
     {// The notices before the lines of their attaches leave the list.
      {false, "024SS001.00/ZELTKILL.PKT", {Event::kNameMade, "024SS001.00/TOBESENT.$$$"}},
      // The new list before the files go, their deletion before their records are freed.
      {true, kBox, {Event::kNameGone, "ZELT/F0.ZIP"}},
      {true, kZelt, {Event::kWrite, "BASE/024SS001.00"}, Step{Event::kNameGone, "ZELT/F0.ZIP"}}}},
    {"delete",
     OldBox,
     {"-DEL", "5020/1", "0"},
     {{true, kBox, {Event::kNameGone, "ZELT/F0.ZIP"}},
      {true, kZelt, {Event::kNameGone, "BASE/024SS001.00"}}}},
    {"move",
     OldBox,
     {"-MOVE", "5020/1", "C:\\HANDOVER"},
     {// The copies' names and the new list before the box files go; their deletion before
      // the records are freed; the letters appended before the netmail goes.
      {true, "HANDOVER", {Event::kNameGone, "ZELT/F0.ZIP"}},
      {true, kBox, {Event::kNameGone, "ZELT/F0.ZIP"}},
      {true, kZelt, {Event::kWrite, "BASE/024SS001.00"}, Step{Event::kNameGone, "ZELT/F0.ZIP"}},
      {false, "HANDOVER/NETMAILS.PKT", {Event::kNameGone, "NETMAIL/1.MSG"}}}},
    {"robot reply",
     RobotRequest,
     {"-SCAN"},
     // The reply whole before the request leaves the messages; the reply's number and the
     // request's going on disk before the request is let go.
     {{false, "NETMAIL/ZELTRPLY.TMP", {Event::kNameGone, "NETMAIL/1.MSG"}},
      {true, "FIDO/NETMAIL", {Event::kNameGone, "NETMAIL/ZELTREQ.TMP"}}}},
};

TEST(FlushOrder, WhatAStepReliesOnIsOnDiskBeforeIt) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    auto watch = std::make_shared<Watch>();
    NodeTree tree(fs::temp_directory_path().string(), Watched(watch));
    c.build(tree, 3);
    // Only this run's own writes count: what the tree was built with stands on disk.
    watch->events.clear();
    watch->unflushed.clear();
    watch->written.clear();
    tree.Run(c.args);
    EXPECT_TRUE(watch->renamedUnflushed.empty())
        << "renamed before its data was flushed: " << watch->renamedUnflushed.front();
    for (const OnDisk& d : c.onDisk) {
      SCOPED_TRACE(d.tail);
      const size_t from = d.after ? watch->First(d.after->kind, d.after->tail) : 0;
      ASSERT_LT(from, watch->events.size());
      const size_t step = watch->First(d.before.kind, d.before.tail, from);
      EXPECT_EQ(
          d.names ? watch->NamesOnDiskBefore(d.tail, step) : watch->DataOnDiskBefore(d.tail, step),
          "");
    }
  }
}

TEST(FlushOrder, ABoxOfManyAttachesCostsTheFlushesOfAFew) {
  for (const OrderCase& c : kOrderCases) {
    if (c.args[0] == "-SCAN") continue;
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, int>> flushes;  // files, directories
    for (int attaches : {3, 300}) {
      auto watch = std::make_shared<Watch>();
      NodeTree tree(fs::temp_directory_path().string(), Watched(watch));
      c.build(tree, attaches);
      watch->fileFlushes = watch->directoryFlushes = 0;
      tree.Run(c.args);
      EXPECT_EQ(tree.List(std::string(testing_base::kNormalBox) + "\\ZELT"),
                std::vector<std::string>{});
      // -MOVE copies each file, and each copy is flushed: only its directories count here.
      flushes.emplace_back(c.args[0] == "-MOVE" ? 0 : watch->fileFlushes, watch->directoryFlushes);
    }
    EXPECT_GT(flushes[0].second, 0);
    EXPECT_EQ(flushes[0], flushes[1]);
  }
}

}  // namespace
}  // namespace zelt
