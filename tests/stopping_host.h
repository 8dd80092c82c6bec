// A test host that stops dead at its N-th file operation, as a kill or a power cut would: that
// operation and every one after it fail without effect. Or, instead, its N-th write writes only
// half of its bytes and says so, and everything goes on.
#pragma once

#include <memory>
#include <string>

#include "node_tree.h"
#include "run/run_context.h"
#include "test_host.h"

namespace zelt {

class StoppingHost : public TestHost {
 public:
  // Works on the files of the tree, with the tree's drive and clock.
  explicit StoppingHost(const NodeTree& tree) : TestHost(tree.root + "/c") {
    env = tree.host.env;
    date = tree.host.date;
    time = tree.host.time;
  }

  int stopAt = 0;        // the operation that does not happen any more (0: none)
  int shortWriteAt = 0;  // the write that writes half (0: none)
  int operations = 0;    // file operations asked for so far
  bool stopped() const { return stopAt > 0 && operations >= stopAt; }
  int writes() const { return writes_; }

  int Open(const std::string& path, OpenMode mode) override {
    return Next() ? -1 : TestHost::Open(path, mode);
  }
  int32_t Read(int handle, void* buffer, int32_t count) override {
    return Next() ? -1 : TestHost::Read(handle, buffer, count);
  }
  int32_t Write(int handle, const void* buffer, int32_t count) override {
    if (Next()) return -1;
    if (++writes_ == shortWriteAt && count > 1) {
      const int32_t written = TestHost::Write(handle, buffer, count / 2);
      SetLastError(dos_error::kDiskFull);
      return written;
    }
    return TestHost::Write(handle, buffer, count);
  }
  int64_t Seek(int handle, int64_t offset, SeekFrom from) override {
    return Next() ? -1 : TestHost::Seek(handle, offset, from);
  }
  // A handle is let go even after the stop: the files stay as they were written.
  int Close(int handle) override {
    const bool stop = Next();
    TestHost::Close(handle);
    return stop ? -1 : 0;
  }
  int Delete(const std::string& path) override { return Next() ? -1 : TestHost::Delete(path); }
  int Rename(const std::string& from, const std::string& to) override {
    return Next() ? -1 : TestHost::Rename(from, to);
  }
  int RenameNew(const std::string& from, const std::string& to) override {
    return Next() ? -1 : TestHost::RenameNew(from, to);
  }
  int MakeDirectory(const std::string& path) override {
    return Next() ? -1 : TestHost::MakeDirectory(path);
  }
  int RemoveDirectory(const std::string& path) override {
    return Next() ? -1 : TestHost::RemoveDirectory(path);
  }
  int FindFirst(const std::string& pattern, int attributes, FindEntry& entry) override {
    if (Next()) {
      entry = FindEntry{};
      return dos_error::kGeneralFailure;
    }
    return TestHost::FindFirst(pattern, attributes, entry);
  }
  int FindNext(FindEntry& entry) override {
    return Next() ? dos_error::kGeneralFailure : TestHost::FindNext(entry);
  }

  // A context with the settings of another one, working through this host.
  std::unique_ptr<RunContext> Context(const RunContext& like) {
    auto ctx = std::make_unique<RunContext>(*this, like.flavour);
    ctx->settings = like.settings;
    ctx->todayDay = like.todayDay;
    ctx->logHandle = Open(like.settings.LOG, OpenMode::kReadWriteCreate);
    Seek(ctx->logHandle, 0, SeekFrom::kEnd);
    operations = 0;
    return ctx;
  }

 private:
  bool Next() {
    ++operations;
    if (!stopped()) return false;
    SetLastError(dos_error::kGeneralFailure);
    return true;
  }
  int writes_ = 0;
};

}  // namespace zelt
