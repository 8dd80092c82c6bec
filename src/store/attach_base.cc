/*
 * Reads, places, writes and frees the fixed-size records of base files, and answers questions
 * about the entries they name. Put asks Place for an offset, which comes from the kept index or,
 * failing that, from a walk of the file; the record then goes to the file at once or into the
 * pending map that WritePendingRecords empties later. Batches fall back to single records when a
 * write fails or falls short. LiveRecordNames fills the set of live entries on its first question,
 * and Put adds to that set once it exists, both through the same NamesNewFile filter.
 */
#include "store/attach_base.h"

#include <iterator>
#include <set>

#include "config/node_table.h"
#include "fido/box_name.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/node_lookup.h"
#include "run/run_context.h"
#include "store/run_files.h"

namespace zelt {

namespace {

// Only a file directly in NEW is ever asked for, so the other entries of every base, most of
// them, need not be held.
bool NamesNewFile(const RunContext& ctx, const std::string& entry) {
  const std::string& directory = ctx.settings.NEW;
  return entry.size() > directory.size() && entry.compare(0, directory.size(), directory) == 0 &&
         entry.find('\\', directory.size()) == std::string::npos;
}

// Blocks are whole multiples of a record, 128 * 160 = 20480 bytes, so no record straddles two of
// them.
constexpr size_t kRecordsPerBlock = 128;

}  // namespace

AttachRecordReader::AttachRecordReader(RunContext& ctx, int handle)
    : ctx_(ctx), handle_(handle), in_(ctx.host, handle, kRecordsPerBlock * kAttachRecordSize) {}

bool AttachRecordReader::Next(AttachRecord& record, int64_t& offset) {
  if (used_ == held_) {
    // Asked only once the block is used up, so that the records of a short last block are still
    // handed out.
    if (done_) return false;
    // held_ still counts the old block here, so this must come before the reset; on the first call
    // it adds 0.
    blockOffset_ += static_cast<int64_t>(held_);
    held_ = used_ = 0;
    // Records may have been written back since the last block: seek on every block.
    if (ctx_.host.Seek(handle_, blockOffset_, SeekFrom::kStart) < 0) {
      done_ = failed_ = true;
      return false;
    }
    block_ = in_.NextFullBlock();
    const size_t got = block_.size();
    if (got < kRecordsPerBlock * kAttachRecordSize) done_ = true;
    // A last block of 500 bytes holds 500 - 20 = 480 bytes of whole records, three of them; the 20
    // left over are dropped.
    held_ = got - got % kAttachRecordSize;
    if (held_ == 0) {
      done_ = true;
      return false;
    }
  }
  record = DecodeAttachRecord(reinterpret_cast<const uint8_t*>(block_.data()) + used_);
  offset = blockOffset_ + static_cast<int64_t>(used_);
  used_ += kAttachRecordSize;
  return true;
}

bool WriteAttachRecordAt(RunContext& ctx, int handle, int64_t offset, const AttachRecord& record) {
  Host& host = ctx.host;
  if (host.Seek(handle, offset, SeekFrom::kStart) != offset) return false;
  AttachRecordBytes bytes = EncodeAttachRecord(record);
  const int32_t written = host.Write(handle, bytes.data(), kAttachRecordSize);
  if (written == kAttachRecordSize) return true;
  if (written <= 0) return false;
  // A record cut at the end would leave a base of no whole records, which is deleted as
  // corrupt: the file goes back to its old end. One in the middle is written once more.
  const int64_t size = host.Seek(handle, 0, SeekFrom::kEnd);
  // Half a record written at 320 ends the file at 400, short of 480, so it is cut back to 320.
  // Cutting at offset also removes a fragment that stood there before.
  if (size >= 0 && size < offset + kAttachRecordSize) {
    host.Truncate(handle, offset);
    return false;
  }
  // Asking for the size moved the position to the end, so the offset is sought again before the
  // second try.
  return size >= 0 && host.Seek(handle, offset, SeekFrom::kStart) == offset &&
         host.Write(handle, bytes.data(), kAttachRecordSize) == kAttachRecordSize;
}

bool WriteAttachRecordsAt(RunContext& ctx, int handle, int64_t offset,
                          const std::vector<AttachRecord>& records) {
  Host& host = ctx.host;
  std::string bytes;
  for (const AttachRecord& record : records) {
    const AttachRecordBytes one = EncodeAttachRecord(record);
    bytes.append(reinterpret_cast<const char*>(one.data()), one.size());
  }
  const auto size = static_cast<int32_t>(bytes.size());
  if (host.Seek(handle, offset, SeekFrom::kStart) == offset &&
      host.Write(handle, bytes.data(), size) == size) {
    return true;
  }
  bool written = true;
  for (size_t i = 0; i < records.size(); ++i) {
    const int64_t at = offset + static_cast<int64_t>(i) * kAttachRecordSize;
    // The call stands before written in the condition, so that one failed record does not keep the
    // later ones from being tried.
    written = WriteAttachRecordAt(ctx, handle, at, records[i]) && written;
  }
  return written;
}

bool CutBrokenTail(RunContext& ctx, const std::string& path) {
  Host& host = ctx.host;
  OpenFile base(host, path, OpenMode::kReadWrite);
  const int64_t size = !base.IsOpen() ? -1 : host.Seek(base.handle(), 0, SeekFrom::kEnd);
  const int64_t tail = size < 0 ? 0 : size % kAttachRecordSize;
  // The whole records stay: only the bytes behind the last of them are lost to a fault.
  const bool cut = size >= 0 && (tail == 0 || host.Truncate(base.handle(), size - tail) == 0);
  // Taken before Close, which could leave another error behind; a failure that set no error is
  // told as a general one.
  const int error =
      cut ? 0 : (host.LastError() != 0 ? host.LastError() : dos_error::kGeneralFailure);
  if (base.IsOpen()) base.Close();
  std::string text;
  if (!cut) {
    text = StringPrintf("Can't cut the broken tail of base file %s! Error %d", path.c_str(), error);
  } else if (tail != 0) {
    text =
        StringPrintf("Base file %s had a broken tail of %d bytes: cut to %d records", path.c_str(),
                     static_cast<int>(tail), static_cast<int>(size / kAttachRecordSize));
  }
  if (!text.empty()) {
    host.Console(text + "\n");
    LogLine(ctx, text + "\r\n");
  }
  return cut;
}

namespace {

// Writes records at their offsets, each run of neighbours in one write.
bool WriteRecordRuns(RunContext& ctx, int handle, const std::map<int64_t, AttachRecord>& records) {
  bool written = true;
  auto run = records.begin();
  while (run != records.end()) {
    // The map is sorted by offset, so neighbours follow each other. Offsets 0, 160 and 480 give
    // two writes: 0 + 2 * 160 is 320, not 480, which starts the next run.
    std::vector<AttachRecord> neighbours{run->second};
    auto next = std::next(run);
    while (next != records.end() &&
           next->first ==
               run->first + static_cast<int64_t>(neighbours.size()) * kAttachRecordSize) {
      neighbours.push_back(next->second);
      ++next;
    }
    written = WriteAttachRecordsAt(ctx, handle, run->first, neighbours) && written;
    run = next;
  }
  return written;
}

}  // namespace

bool WritePendingRecords(RunContext& ctx, int handle, PendingRecords& pending) {
  const bool written = WriteRecordRuns(ctx, handle, pending.byOffset);
  // Cleared after a failed write too: the records are not kept for another try, and the false
  // result is all the caller learns.
  pending.byOffset.clear();
  return written;
}

bool AttachBase::Free(const std::map<int64_t, AttachRecord>& records) {
  std::map<int64_t, AttachRecord> freed = records;
  // A date of 0 marks the record free; its kind and entry bytes go back as they were.
  for (auto& [offset, record] : freed) record.attachDate = 0;
  return WriteRecordRuns(ctx_, handle_, freed);
}

bool AttachBase::Free(int64_t offset, const AttachRecord& record) {
  AttachRecord freed = record;
  freed.attachDate = 0;
  return WriteAttachRecordAt(ctx_, handle_, offset, freed);
}

void AttachBase::FreeInOrder(const std::vector<Freed>& records) {
  constexpr size_t kRecordsAWrite = 256;
  std::vector<AttachRecord> run;
  run.reserve(kRecordsAWrite);
  for (size_t i = 0; i < records.size();) {
    const int64_t start = records[i].offset;
    run.clear();
    // The first record of a run meets this test by itself, so every round moves i on and the outer
    // loop ends. Records out of order would only make the runs shorter.
    for (; i < records.size() && run.size() < kRecordsAWrite &&
           records[i].offset == start + static_cast<int64_t>(run.size()) * kAttachRecordSize;
         ++i) {
      run.push_back(*records[i].record);
      run.back().attachDate = 0;
    }
    WriteAttachRecordsAt(ctx_, handle_, start, run);
  }
}

int64_t AttachBase::Place(const std::string& entry, bool& match) {
  AttachBaseIndex* const kept = kept_.index;
  const bool known = kept_.checked && kept != nullptr && kept->loaded();
  // Fits goes by size alone. A record changed in place by other code leaves the size as it was, so
  // that code has to make the index forget.
  if (kept != nullptr && !known && !kept->Fits(ctx_.host.Seek(handle_, 0, SeekFrom::kEnd))) {
    kept->Load(ctx_, handle_);
  }
  // An index that could not be loaded is passed over, and the walk below answers instead.
  if (kept != nullptr && kept->loaded()) return kept->Place(entry, match);
  walked_.Walk(ctx_, handle_, entry);
  return walked_.Place(entry, match);
}

AttachPut AttachBase::Put(const std::string& entry, int16_t kind) {
  bool written = false;
  Host& host = ctx_.host;
  AttachBaseIndex* const kept = kept_.index;
  LogDebug(ctx_, "Put filename to ZELT base\r\n ");
  // Cutting it to the field would store the name of another file.
  if (entry.size() > kMaxEntryLength) {
    LogLine(ctx_, "Entry too long for ZELT base: " + entry + "\r\n");
    host.Seek(handle_, 0, SeekFrom::kEnd);
    return AttachPut::kTooLong;
  }

  bool match = false;
  const int64_t writeAt = Place(entry, match);
  if (writeAt >= 0) {
    AttachRecord fresh;
    fresh.attachDate = ctx_.todayDay;
    fresh.kind = kind;
    fresh.SetEntry(entry);
    // Records may wait only while a loaded index is kept: Wrote tells it of them, and the next
    // Place finds them there, whereas a walk of the file would miss them.
    if (kept_.pending != nullptr && kept_.checked && kept != nullptr && kept->loaded()) {
      kept_.pending->byOffset[writeAt] = fresh;
      written = true;
    } else {
      written = WriteAttachRecordAt(ctx_, handle_, writeAt, fresh);
    }
    // A set not read yet is left alone: starting it here with one entry would make it pass for
    // complete, and LiveRecordNames would then skip reading the bases.
    if (written && files_ != nullptr && files_->liveEntries && NamesNewFile(ctx_, entry)) {
      files_->liveEntries->insert(entry);
    }
  }
  if (kept != nullptr) {
    // After a failed write the file is no longer known for sure.
    if (written && kept->loaded()) {
      kept->Wrote(writeAt, entry);
    } else {
      kept->Forget();
    }
  }
  if (!kept_.checked) host.Seek(handle_, 0, SeekFrom::kEnd);
  if (!written) return AttachPut::kFailed;
  return match ? AttachPut::kRefreshed : AttachPut::kNewRecord;
}

int32_t EntryFileSize(RunContext& ctx, const std::string& entry) {
  std::string path = entry;
  // "^C:\X.ZIP EXTRA" becomes C:\X.ZIP. The mark has to go first, and the cut is at the first
  // blank.
  if (!path.empty() && path[0] == '^') path.erase(0, 1);
  size_t blank = path.find(' ');
  if (blank != std::string::npos) path.resize(blank);
  // A wildcard names no one file.
  if (path.empty() || path.find_first_of("*?") != std::string::npos) return -1;
  DirectorySearch search(ctx.host, path, kAttrNormal);
  FindEntry& found = search.Entry();
  int status = search.Status();
  if (status != 0) return -1;
  return static_cast<int32_t>(found.size);
}

SectionBase OpenSectionBase(RunContext& ctx, const std::string& path, bool hold, int answerHandle) {
  SectionBase base;
  base.handle = ctx.host.Open(path, OpenMode::kReadWrite);
  if (base.handle >= 0) return base;
  // Read before the console and log calls below, which could change it.
  const int error = ctx.host.LastError();
  base.missing = dos_error::IsMissingFile(error);
  const std::string text =
      base.missing
          ? std::string(hold ? "Hold attach base not found." : "Normal attach base not found.")
          : std::string(hold ? "Can't open hold base file!" : "Can't open base file!") +
                " Dos error: " + std::to_string(error);
  ctx.host.Console(text + "\n");
  LogLine(ctx, text + "\r\n");
  WriteToHandle(ctx, text + "\r", answerHandle);
  return base;
}

bool LiveRecordNames(RunContext& ctx, const std::string& entry, RunFiles* files) {
  RunFiles fresh;
  RunFiles& known = files != nullptr ? *files : fresh;
  // An empty set counts as read; only a set that was never made sends the walk through all bases.
  if (!known.liveEntries) {
    Host& host = ctx.host;
    const std::string base = WithBackslash(ctx.settings.BASE);
    std::set<std::string> live;
    DirectorySearch search(host, base + "*.*", kAttrNormal);
    FindEntry& found = search.Entry();
    int status = search.Status();
    while (status == 0) {
      OpenFile file(host, base + found.name, OpenMode::kReadOnly);
      if (file.IsOpen()) {
        AttachRecordReader reader(ctx, file.handle());
        AttachRecord record;
        int64_t offset = 0;
        while (reader.Next(record, offset)) {
          if (record.Live() && NamesNewFile(ctx, record.Entry())) live.insert(record.Entry());
        }
        file.Close();
      }
      status = search.Next();
    }
    known.liveEntries = std::move(live);
  }
  return NamesNewFile(ctx, entry) && known.liveEntries->count(entry) > 0;
}

}  // namespace zelt
