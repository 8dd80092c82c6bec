// The attach base: per-box files of 160-byte records naming what was attached and when.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "fido/attach_record.h"
#include "platform/block_reader.h"
#include "store/attach_base_index.h"

namespace zelt {

struct RunContext;
struct RunFiles;

// Walks the whole records of an open base file from its start, reading in blocks. Records
// may be written back (WriteAttachRecordAt) while the walk goes on; a trailing partial
// record is never handed out.
class AttachRecordReader {
 public:
  AttachRecordReader(RunContext& ctx, int handle);
  // The next record and its offset in the file; false at the end or on a failed read.
  bool Next(AttachRecord& record, int64_t& offset);
  // True when a seek or read failed: the records behind it were never seen.
  bool Failed() const { return failed_ || in_.failed(); }

 private:
  RunContext& ctx_;
  int handle_;
  BlockReader in_;
  std::string_view block_;   // the block read last
  int64_t blockOffset_ = 0;  // file offset of block_[0]
  size_t held_ = 0;          // whole record bytes in block_
  size_t used_ = 0;          // bytes of block_ already handed out
  bool done_ = false;
  bool failed_ = false;
};

// Writes the record at offset; the file position then stands after it. False on failure.
// A write that falls short at the end of the file is cut back to the old end; one inside
// the file is written once more, and only a second failure gives false.
bool WriteAttachRecordAt(RunContext& ctx, int handle, int64_t offset, const AttachRecord& record);
// Writes records that lie one after the other from offset in one write; a write that fails
// or falls short goes again record by record, as WriteAttachRecordAt does. False on failure.
bool WriteAttachRecordsAt(RunContext& ctx, int handle, int64_t offset,
                          const std::vector<AttachRecord>& records);

// A base file its caller opened, as one thing: its records in order, the place of a new
// record, a record written with a broken tail cut back. The place is always asked of an index:
// the one kept by the caller across records, read again when it does not know the file as it
// stands, or else one that walks the file only as far as this record needs.
// Records put while a node's attaches are worked on, written together (one write for each
// run of neighbours) once its group is done, before anything of the group is flushed.
struct PendingRecords {
  std::map<int64_t, AttachRecord> byOffset;
};

// Writes the pending records into the open base and forgets them; false when a write
// failed (the base may then hold only some of them).
bool WritePendingRecords(RunContext& ctx, int handle, PendingRecords& pending);

// What a caller keeps of a base file across records. With an index of the file, the place of
// a record is looked up in it instead of walking the file (the index is read first when it does
// not know the file as it stands).
struct KeptIndex {
  AttachBaseIndex* index = nullptr;
  // The index was checked against the file through this handle, the file's only writer since,
  // so its size need not be asked.
  bool checked = false;
  // Where records go instead of the file while the index is checked.
  PendingRecords* pending = nullptr;
};

// What putting a record did: a new record made, the live record of the same entry refreshed
// (today's date and the given kind), the entry too long to be stored (logged), or the record
// not written, so that the base does not hold the entry.
enum class AttachPut { kNewRecord, kRefreshed, kTooLong, kFailed };

class AttachBase {
 public:
  // files: what the run knows of the entries live records name, kept up by Put when given.
  AttachBase(RunContext& ctx, int handle, KeptIndex kept = {}, RunFiles* files = nullptr)
      : ctx_(ctx), handle_(handle), kept_(kept), files_(files) {}
  // Where a record of entry goes: the first live record of the same entry (match set), else
  // the first free record, else after the last whole record; -1 when not known.
  int64_t Place(const std::string& entry, bool& match);
  // Records entry. The file position is at the end of the file afterwards, or, with a checked
  // index, where the record was written.
  AttachPut Put(const std::string& entry, int16_t kind);
  // Frees the records at their offsets, each run of neighbours in one write; false when a
  // write failed (the base may then have freed only some of them).
  bool Free(const std::map<int64_t, AttachRecord>& records);
  // Frees the one record at offset; false when it could not be written.
  bool Free(int64_t offset, const AttachRecord& record);
  // A record to free where it stands, not copied: a hub's base frees tens of thousands at once.
  struct Freed {
    int64_t offset = 0;
    const AttachRecord* record = nullptr;
  };
  // Frees the records, given in the order of their offsets, each run of neighbours in writes of
  // at most 256 records, so that no copy of them all is made.
  void FreeInOrder(const std::vector<Freed>& records);

 private:
  RunContext& ctx_;
  int handle_;
  KeptIndex kept_;
  RunFiles* files_;
  AttachBaseIndex walked_;
};

// Cuts a base file whose size is no multiple of 160 back to its whole records, and tells the
// console and the log. True when the file holds whole records only; false (told) when it
// could not be cut.
bool CutBrokenTail(RunContext& ctx, const std::string& path);

// Size of the plain file that a list or base entry names ("^" and text after a blank
// dropped), or -1 when there is none.
int32_t EntryFileSize(RunContext& ctx, const std::string& entry);
// True when a live record of a base file in BASE holds entry (byte for byte), the name of a
// file directly in NEW; any other entry is false. A base file that cannot be read names
// nothing here. files, when given, keeps what was read for the next question; without it
// every base is read.
bool LiveRecordNames(RunContext& ctx, const std::string& entry, RunFiles* files = nullptr);

struct SectionBase {
  int handle = -1;
  bool missing = false;  // the base file is not there
};
// Opens the normal or hold base file of a node's section for reading and writing. A failure
// is told on the console, in the log and, when answerHandle is not 0, in the answer file:
// "Normal attach base not found." (or "Hold ...") for a missing file, else "Can't open base
// file! Dos error: N" (or "Can't open hold base file! ...").
SectionBase OpenSectionBase(RunContext& ctx, const std::string& path, bool hold, int answerHandle);

}  // namespace zelt
