// What one base file holds, read once: where each live entry stands and which records are
// free, so that recording an entry costs one write instead of a walk of the whole file.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace zelt {

struct RunContext;

class AttachBaseIndex {
 public:
  // Reads the open base file from its start; false (nothing known) when it cannot be read
  // to its end.
  bool Load(RunContext& ctx, int handle);
  bool loaded() const { return loaded_; }
  // True while the file still has the size this index knows.
  bool Fits(int64_t fileSize) const { return loaded_ && fileSize == fileSize_; }
  // Walks the open base file from its start only as far as a record of entry needs: to the
  // first live record of entry, else to the end, learning the first free record and, when
  // there is none, where the last whole record ends. What it learns answers Place for entry
  // alone: the index is not loaded by it.
  void Walk(RunContext& ctx, int handle, const std::string& entry);
  // Where a record of entry goes: the first live record of the same entry (match set), else
  // the first free record, else after the last whole record (-1 when that is not known).
  int64_t Place(const std::string& entry, bool& match) const;
  // A live record of entry now stands at offset.
  void Wrote(int64_t offset, const std::string& entry);
  void Forget() { *this = AttachBaseIndex(); }

 private:
  bool loaded_ = false;
  std::unordered_map<std::string, int64_t> live_;  // the first live record of each entry
  std::set<int64_t> free_;
  int64_t end_ = 0;       // after the last whole record
  int64_t fileSize_ = 0;  // a trailing fragment included
};

}  // namespace zelt
