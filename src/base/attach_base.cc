/*
 * Maintains base files of fixed-size attach records and works out the paths of the boxes and bases
 * they belong to. A caller builds a path, opens the base and passes the handle to the put routine,
 * which finds a slot through an index or a block-wise walk and writes one encoded record there.
 * Records sit at multiples of 160 bytes, and reading, writing and tail repair all rely on that
 * alignment. The host keeps one file position per handle, so routines seek before they read or
 * write instead of trusting where the last call left it.
 */
#include "base/attach_base.h"

#include "base/attach_base_index.h"
#include "config/node_table.h"
#include "fido/box_name.h"
#include "fido/byte_order.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"

namespace zelt {

namespace {

// A block is 128 * 160 = 20480 bytes. Being a whole number of records, it lets a full block end on
// a record boundary, so no record is split between two reads.
constexpr size_t kRecordsPerBlock = 128;

}  // namespace

std::string AttachRecord::Entry() const {
  return FieldText(entryField.data(), entryField.size());
}

void AttachRecord::SetEntry(const std::string& entry) {
  entryField.fill(0);
  size_t length = entry.size() < kMaxEntryLength ? entry.size() : kMaxEntryLength;
  for (size_t i = 0; i < length; ++i) entryField[i] = static_cast<uint8_t>(entry[i]);
}

// Layout: date at 0, the three 16-bit fields at 4, 6 and 8, entry bytes from 10 to 159.
// DecodeAttachRecord must mirror these offsets, or existing base files become unreadable.
AttachRecordBytes EncodeAttachRecord(const AttachRecord& record) {
  AttachRecordBytes bytes{};
  PutSigned32(bytes.data(), 0, record.attachDate);
  PutSigned16(bytes.data(), 4, record.kind);
  PutSigned16(bytes.data(), 6, record.reserved1);
  PutSigned16(bytes.data(), 8, record.reserved2);
  for (size_t i = 0; i < kAttachEntryWidth; ++i) bytes[10 + i] = record.entryField[i];
  return bytes;
}

AttachRecord DecodeAttachRecord(const uint8_t* bytes) {
  AttachRecord record;
  record.attachDate = GetSigned32(bytes, 0);
  record.kind = GetSigned16(bytes, 4);
  record.reserved1 = GetSigned16(bytes, 6);
  record.reserved2 = GetSigned16(bytes, 8);
  for (size_t i = 0; i < kAttachEntryWidth; ++i) record.entryField[i] = bytes[10 + i];
  return record;
}

AttachRecordReader::AttachRecordReader(RunContext& ctx, int handle)
    : ctx_(ctx), handle_(handle), block_(kRecordsPerBlock * kAttachRecordSize) {}

bool AttachRecordReader::Next(AttachRecord& record, int64_t& offset) {
  if (used_ == held_) {
    if (done_) return false;
    // On the first call held_ is 0, so the walk starts at offset 0; later refills move on by the
    // bytes just handed out, normally 20480.
    blockOffset_ += static_cast<int64_t>(held_);
    held_ = used_ = 0;
    // Records may have been written back since the last block: seek on every block.
    if (ctx_.host.Seek(handle_, blockOffset_, SeekFrom::kStart) < 0) {
      done_ = failed_ = true;
      return false;
    }
    size_t got = 0;
    // A read may return fewer bytes than asked without being at the end, so it is repeated until
    // the block is full or a read gives 0 or less. Whole records read before a failure are still
    // handed out; done_ then stops the next refill.
    while (got < block_.size()) {
      int32_t part =
          ctx_.host.Read(handle_, block_.data() + got, static_cast<int32_t>(block_.size() - got));
      if (part < 0) failed_ = true;
      if (part <= 0) break;
      got += static_cast<size_t>(part);
    }
    if (got < block_.size()) done_ = true;
    // With got = 500, 500 % 160 = 20, so 480 bytes, or three records, are kept and the fragment is
    // ignored.
    held_ = got - got % kAttachRecordSize;
    if (held_ == 0) {
      done_ = true;
      return false;
    }
  }
  record = DecodeAttachRecord(block_.data() + used_);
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
  // Appending at 320 with only 100 bytes written leaves a size of 420, below 480, so the file is
  // cut back to 320. When the size covers the whole slot, the record lies inside the file and
  // truncating would destroy the records behind it.
  if (size >= 0 && size < offset + kAttachRecordSize) {
    host.Truncate(handle, offset);
    return false;
  }
  return size >= 0 && host.Seek(handle, offset, SeekFrom::kStart) == offset &&
         host.Write(handle, bytes.data(), kAttachRecordSize) == kAttachRecordSize;
}

bool CutBrokenTail(RunContext& ctx, const std::string& path) {
  Host& host = ctx.host;
  const int handle = host.Open(path, OpenMode::kReadWrite);
  // A failed open is carried as size -1, which makes tail 0 and cut false, so both failures share
  // the reporting below.
  const int64_t size = handle < 0 ? -1 : host.Seek(handle, 0, SeekFrom::kEnd);
  const int64_t tail = size < 0 ? 0 : size % kAttachRecordSize;
  // The whole records stay: only the bytes behind the last of them are lost to a fault.
  const bool cut = size >= 0 && (tail == 0 || host.Truncate(handle, size - tail) == 0);
  // Fetched before Close, which may change the host's last error. A zero code is replaced so that
  // a failure is never reported as error 0.
  const int error =
      cut ? 0 : (host.LastError() != 0 ? host.LastError() : dos_error::kGeneralFailure);
  if (handle >= 0) host.Close(handle);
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

int16_t PutAttachRecord(RunContext& ctx, int handle, const std::string& entry, int16_t kind) {
  bool written = false;
  return PutAttachRecord(ctx, handle, entry, kind, written);
}

int16_t PutAttachRecord(RunContext& ctx, int handle, const std::string& entry, int16_t kind,
                        bool& written, AttachBaseIndex* index) {
  written = false;
  Host& host = ctx.host;
  LogDebug(ctx, "Put filename to ZELT base\r\n ");
  // Cutting it to the field would store the name of another file.
  if (entry.size() > kMaxEntryLength) {
    LogLine(ctx, "Entry too long for ZELT base: " + entry + "\r\n");
    host.Seek(handle, 0, SeekFrom::kEnd);
    return -1;
  }

  // The file's current size is what tells whether the index still matches; a mismatch makes it
  // read the file again before it is asked for a place.
  if (index != nullptr && !index->Fits(host.Seek(handle, 0, SeekFrom::kEnd))) {
    index->Load(ctx, handle);
  }
  bool match = false;
  int64_t writeAt = -1;
  if (index != nullptr && index->loaded()) {
    writeAt = index->Place(entry, match);
  } else {
    int64_t freeAt = -1;
    host.Seek(handle, 0, SeekFrom::kStart);
    AttachRecordReader reader(ctx, handle);
    AttachRecord record;
    int64_t offset = 0;
    // The walk goes on past the first free slot because the entry may still be live further back.
    // With a free slot at 160 and the entry at 480, the record at 480 is refreshed; stopping early
    // would store the entry twice.
    while (reader.Next(record, offset)) {
      if (record.Live()) {
        if (record.Entry() == entry) {
          writeAt = offset;
          match = true;
          break;
        }
      } else if (freeAt < 0) {
        freeAt = offset;
      }
    }
    if (!match) writeAt = freeAt;
    if (writeAt < 0) {
      // After the last whole record: a trailing fragment is overwritten, never extended.
      int64_t size = host.Seek(handle, 0, SeekFrom::kEnd);
      if (size >= 0) writeAt = size - size % kAttachRecordSize;
    }
  }
  // A negative writeAt means that no size could be had, so nothing is written and written stays
  // false.
  if (writeAt >= 0) {
    AttachRecord fresh;
    // The date also serves as the live mark: a day number of 0 would make the new record count as
    // a free slot.
    fresh.attachDate = ctx.todayDay;
    fresh.kind = kind;
    fresh.SetEntry(entry);
    written = WriteAttachRecordAt(ctx, handle, writeAt, fresh);
  }
  if (index != nullptr) {
    // After a failed write the file is no longer known for sure.
    if (written && index->loaded()) {
      index->Wrote(writeAt, entry);
    } else {
      index->Forget();
    }
  }
  host.Seek(handle, 0, SeekFrom::kEnd);
  // Tells only whether a live record was matched, even when the write failed; success is reported
  // through written alone.
  return match ? 0 : 1;
}

// For example, "^C:\OUT\A.ZIP 12" is looked up as "C:\OUT\A.ZIP". A path that itself contains a
// blank is cut there too.
int32_t EntryFileSize(RunContext& ctx, const std::string& entry) {
  std::string path = entry;
  if (!path.empty() && path[0] == '^') path.erase(0, 1);
  size_t blank = path.find(' ');
  if (blank != std::string::npos) path.resize(blank);
  // A wildcard names no one file.
  if (path.empty() || path.find_first_of("*?") != std::string::npos) return -1;
  FindEntry found;
  int status = ctx.host.FindFirst(path, kAttrNormal, found);
  ctx.host.FindClose(found);
  if (status != 0) return -1;
  return static_cast<int32_t>(found.size);
}

std::string OwnBoxDirectory(RunContext& ctx, const FidoAddress& address) {
  int32_t row = NodeLookup(ctx, kLookupRow, address);
  // A negative row means no match, and the upper bound keeps the index inside the table; either
  // way the empty result sends NodeBoxPaths to the FILEBOXES box.
  if (row < 0 || static_cast<size_t>(row) >= kNodeTableRows) return {};
  return ctx.settings.NODE.rows[static_cast<size_t>(row)].nodeDirectory;
}

BoxPaths FileBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold) {
  BoxPaths paths;
  // FILEBOXES is joined without a separator, so the setting must bring its own trailing backslash.
  // The "H" suffix keeps hold and normal boxes apart.
  paths.box = ctx.settings.FILEBOXES + BoxName(address) + (hold ? "H" : "");
  paths.list = paths.box + "\\tobesent.$$$";
  paths.packet = paths.box + "\\58zelt58.pkt";
  paths.work = paths.box + "\\ZELT";
  return paths;
}

// hold matters only for the fallback: a node with its own directory gets the same box, list and
// packet for both kinds. Its base files still differ, since BaseFilePath does not look at the own
// box.
BoxPaths NodeBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold) {
  std::string own = OwnBoxDirectory(ctx, address);
  if (own.empty()) return FileBoxPaths(ctx, address, hold);
  BoxPaths paths;
  // "D:\BOX\" becomes "D:\BOX", so the names appended below don't get a double backslash.
  paths.box = own.back() == '\\' ? own.substr(0, own.size() - 1) : own;
  paths.list = paths.box + "\\tobesent.$$$";
  paths.packet = paths.box + "\\58zelt58.pkt";
  paths.work = paths.box;
  paths.ownBox = true;
  return paths;
}

std::string BaseFilePath(RunContext& ctx, const FidoAddress& address, bool hold) {
  return ctx.settings.BASE + BoxName(address) + (hold ? "H" : "");
}

std::string ToBeSentPath(const std::string& boxDirectory) {
  return WithBackslash(boxDirectory) + "tobesent.$$$";
}

SectionBase OpenSectionBase(RunContext& ctx, const std::string& path, bool hold, int answerHandle) {
  SectionBase base;
  base.handle = ctx.host.Open(path, OpenMode::kReadWrite);
  if (base.handle >= 0) return base;
  // Read straight after the failed open, before the console and log output can change it.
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

}  // namespace zelt
