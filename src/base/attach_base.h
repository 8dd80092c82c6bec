// The attach base: per-box files of 160-byte records naming what was attached and when,
// and the paths of the boxes and base files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fido/address.h"

namespace zelt {

struct RunContext;
class AttachBaseIndex;

inline constexpr int32_t kAttachRecordSize = 160;
inline constexpr size_t kAttachEntryWidth = 150;
inline constexpr size_t kMaxEntryLength = kAttachEntryWidth - 1;  // room for the NUL

struct AttachRecord {
  int32_t attachDate = 0;  // day number; 0 marks a free slot
  int16_t kind = 0;        // 1 arcmail, 0 any other file
  int16_t reserved1 = 0;
  int16_t reserved2 = 0;
  // The field as stored: the entry, NUL-terminated and NUL-padded. Kept whole so that a
  // record written back carries its other bytes unchanged.
  std::array<uint8_t, kAttachEntryWidth> entryField{};

  bool Live() const { return attachDate != 0; }
  // The entry up to its NUL (all 150 bytes when there is none).
  std::string Entry() const;
  // Entry padded with NUL bytes; at most kMaxEntryLength characters are kept.
  void SetEntry(const std::string& entry);
};

using AttachRecordBytes = std::array<uint8_t, kAttachRecordSize>;

AttachRecordBytes EncodeAttachRecord(const AttachRecord& record);
AttachRecord DecodeAttachRecord(const uint8_t* bytes);

// Walks the whole records of an open base file from its start, reading in blocks. Records
// may be written back (WriteAttachRecordAt) while the walk goes on; a trailing partial
// record is never handed out.
class AttachRecordReader {
 public:
  AttachRecordReader(RunContext& ctx, int handle);
  // The next record and its offset in the file; false at the end or on a failed read.
  bool Next(AttachRecord& record, int64_t& offset);
  // True when a seek or read failed: the records behind it were never seen.
  bool Failed() const { return failed_; }

 private:
  RunContext& ctx_;
  int handle_;
  std::vector<uint8_t> block_;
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

// Records entry in the open base file: 1 when a new record was made, 0 when the live record
// of the same entry was refreshed (today's date and the given kind), -1 (logged) when the
// entry is too long to be stored. The file position is at the end of the file afterwards.
int16_t PutAttachRecord(RunContext& ctx, int handle, const std::string& entry, int16_t kind);
// The same; written tells whether the record reached the file, for callers that must undo
// what they did for an entry that the base does not hold.
// With an index of the same file, the place is looked up in it instead of walking the file
// (the index is read first when it does not know the file as it stands).
int16_t PutAttachRecord(RunContext& ctx, int handle, const std::string& entry, int16_t kind,
                        bool& written, AttachBaseIndex* index = nullptr);

// Cuts a base file whose size is no multiple of 160 back to its whole records, and tells the
// console and the log. True when the file holds whole records only; false (told) when it
// could not be cut.
bool CutBrokenTail(RunContext& ctx, const std::string& path);

// Size of the plain file that a list or base entry names ("^" and text after a blank
// dropped), or -1 when there is none.
int32_t EntryFileSize(RunContext& ctx, const std::string& entry);

// Where one node's attaches live.
struct BoxPaths {
  std::string box;     // box directory, no trailing backslash
  std::string list;    // box + "\tobesent.$$$"
  std::string packet;  // box + "\58zelt58.pkt"
  std::string work;    // where moved and copied files go: box + "\ZELT", or an own box itself
  bool ownBox = false;
};

// The normal (or hold) box under FILEBOXES, where notices wait even for a node with its own box.
BoxPaths FileBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold);
// The node's own box when its node-table row names a directory, else FileBoxPaths;
// attach processing, -VIEW, -KILL, -DEL and -MOVE use these.
BoxPaths NodeBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold);
// The node's own box directory (ending in a backslash) from its node-table row, or empty.
std::string OwnBoxDirectory(RunContext& ctx, const FidoAddress& address);
// BASE + box name, + "H" for the hold base.
std::string BaseFilePath(RunContext& ctx, const FidoAddress& address, bool hold);
// The list of a box directory (with or without its trailing backslash).
std::string ToBeSentPath(const std::string& boxDirectory);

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
