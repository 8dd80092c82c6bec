// Flushes to disk end to end: the whole program on a node tree whose system calls are watched,
// so that every file renamed into place is seen to be on disk first, and NOSYNC to ask for no
// flush at all while leaving the same tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kNode2{2, 5020, 2, 0};

// What the watched calls saw: which files were written since their last flush, and every
// rename of a file that was not.
struct Watch {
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
  calls.unlink = [=](const char* path) {
    watch->Unlinked(fs::path(path).lexically_normal().string());
    return real.unlink(path);
  };
  calls.mkdir = [=](const char* path, mode_t mode) {
    watch->NameChanged(path);
    return real.mkdir(path, mode);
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
    }
    return put;
  };
  calls.fdatasync = [=](int fd) {
    ++watch->fileFlushes;
    if (watch->paths.count(fd) != 0) watch->unflushed.erase(watch->paths[fd]);
    return real.fdatasync(fd);
  };
  calls.fsync = [=](int fd) {
    ++watch->directoryFlushes;
    if (watch->paths.count(fd) != 0) {
      std::string directory = watch->paths[fd];
      while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
      watch->namesUnflushed.erase(directory);
    }
    return real.fsync(fd);
  };
  calls.rename = [=](const char* from, const char* to) {
    watch->Renamed(from);
    watch->NameChanged(from);
    watch->NameChanged(to);
    return real.rename(from, to);
  };
  calls.renameat2 = [=](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    watch->Renamed(from);
    watch->NameChanged(from);
    watch->NameChanged(to);
    return real.renameat2(fromDir, from, toDir, to, flags);
  };
  calls.link = [=](const char* from, const char* to) {
    watch->Renamed(from);
    watch->NameChanged(to);
    return real.link(from, to);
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

}  // namespace
}  // namespace zelt
