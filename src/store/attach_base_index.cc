/*
 * Keeps the offsets of live and free records so that Place can answer without touching the file.
 * Load learns the whole file and Walk just enough for one entry; Place then prefers a match, then
 * the lowest free record, then end_. After a write, Wrote must be called to keep these in step
 * with the file, or Forget when the outcome is not certain.
 */
#include "store/attach_base_index.h"

#include "platform/host.h"
#include "run/run_context.h"
#include "store/attach_base.h"

namespace zelt {

bool AttachBaseIndex::Load(RunContext& ctx, int handle) {
  Forget();
  Host& host = ctx.host;
  const int64_t size = host.Seek(handle, 0, SeekFrom::kEnd);
  if (size < 0 || host.Seek(handle, 0, SeekFrom::kStart) != 0) return false;
  AttachRecordReader reader(ctx, handle);
  AttachRecord record;
  int64_t offset = 0;
  int64_t whole = 0;
  while (reader.Next(record, offset)) {
    if (record.Live()) {
      // try_emplace keeps the first offset when an entry occurs twice, so a duplicate further on
      // is not the one refreshed.
      live_.try_emplace(record.Entry(), offset);
    } else {
      free_.insert(offset);
    }
    whole = offset + kAttachRecordSize;
  }
  // A read that stopped early would leave records unknown.
  if (whole != size - size % kAttachRecordSize) {
    Forget();
    return false;
  }
  end_ = whole;
  fileSize_ = size;
  loaded_ = true;
  return true;
}

void AttachBaseIndex::Walk(RunContext& ctx, int handle, const std::string& entry) {
  Forget();
  Host& host = ctx.host;
  host.Seek(handle, 0, SeekFrom::kStart);
  AttachRecordReader reader(ctx, handle);
  AttachRecord record;
  int64_t offset = 0;
  while (reader.Next(record, offset)) {
    if (record.Live()) {
      if (record.Entry() == entry) {
        live_.emplace(entry, offset);
        return;
      }
    } else if (free_.empty()) {
      free_.insert(offset);
    }
  }
  if (!free_.empty()) return;
  // After the last whole record: a trailing fragment is overwritten, never extended.
  int64_t size = host.Seek(handle, 0, SeekFrom::kEnd);
  end_ = size >= 0 ? size - size % kAttachRecordSize : -1;
}

int64_t AttachBaseIndex::Place(const std::string& entry, bool& match) const {
  auto hit = live_.find(entry);
  match = hit != live_.end();
  if (match) return hit->second;
  return free_.empty() ? end_ : *free_.begin();
}

// In a file of 330 bytes end_ is 320; a record written there moves both end_ and fileSize_ to 480,
// so Fits still holds for the grown file.
void AttachBaseIndex::Wrote(int64_t offset, const std::string& entry) {
  free_.erase(offset);
  auto [it, added] = live_.try_emplace(entry, offset);
  if (!added && offset < it->second) it->second = offset;
  if (offset >= end_) {
    end_ = offset + kAttachRecordSize;
    if (fileSize_ < end_) fileSize_ = end_;
  }
}

}  // namespace zelt
