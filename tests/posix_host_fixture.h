// A fresh tree with drives C: and D: under a PosixHost whose clock the test moves, for the
// tests of the POSIX host's pieces.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_file.h"
#include "test_host.h"

namespace zelt {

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
    std::filesystem::remove_all(root, ignored);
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
    std::string pattern = (std::filesystem::temp_directory_path() / "zelt-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directories(pattern + "/c");
    std::filesystem::create_directories(pattern + "/d");
    return pattern;
  }

  void Put(const std::string& relative, const std::string& bytes) {
    std::filesystem::path path = root + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& relative) const { return ReadHostFile(root + "/" + relative); }
  std::vector<std::string> Names(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(root + "/" + relative)) {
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

}  // namespace zelt
