/*
 * Keeps node lists as files of fixed-size records. An append goes to the last record boundary, not
 * simply to the end of the file, so the reader can step through its blocks by record size alone.
 * The busy check and the deletion both walk a directory search over FLAGS and use the found entry
 * before Next moves on.
 */
#include "store/node_list_file.h"

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/node_list_record.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"

namespace zelt {

namespace {

// At 250 bytes a record this gives blocks of 16000 bytes, a whole number of records, so none is
// split between two blocks.
constexpr size_t kRecordsPerBlock = 64;

}  // namespace

int AppendNodeListRecord(RunContext& ctx, const FidoAddress& address, const std::string& directory,
                         const uint8_t* record, size_t length) {
  Host& host = ctx.host;
  const std::string path = NodeListPath(directory, address);
  OpenFile file(host, path, OpenMode::kReadWriteCreate);
  if (!file.IsOpen()) return 0;
  // Records stay on their 250-byte places even after a torn append.
  int64_t end = host.Seek(file.handle(), 0, SeekFrom::kEnd);
  bool written = false;
  if (end >= 0) {
    // An end at 510 becomes 510 - 10 = 500, so the new record starts over the 10-byte fragment.
    end -= end % static_cast<int64_t>(kNodeListRecordSize);
    written = host.Seek(file.handle(), end, SeekFrom::kStart) == end &&
              host.Write(file.handle(), record, static_cast<int32_t>(length)) ==
                  static_cast<int32_t>(length);
  }
  file.Close();
  return written ? 1 : 0;
}

bool NodeBusy(RunContext& ctx, const std::string& listName) {
  LogDebug(ctx, "Checking busy systems\r\n");
  Host& host = ctx.host;
  const std::string base = FlagStem(listName);
  bool busy = false;
  DirectorySearch search(host, StationFlagsMask(ctx.settings.FLAGS, base, "*"), kAttrNormal);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  while (status == 0 && !busy) {
    const size_t dot = entry.name.find('.');
    const std::string stem = entry.name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : entry.name.substr(dot + 1);
    // The whole stem must match: 993B4DFFF.BSY says nothing about 993B4DFF.
    busy = stem == base && (dot == std::string::npos || extension != kNodeListExtension);
    status = search.Next();
  }
  return busy;
}

NodeListReader::NodeListReader(RunContext& ctx, int handle)
    : in_(ctx.host, handle, kRecordsPerBlock * kNodeListRecordSize) {}

// bytes points into the current block and is no copy, so use it before the next call. On false it
// is left unchanged.
bool NodeListReader::Next(const uint8_t*& bytes) {
  if (block_.size() < kNodeListRecordSize) block_ = in_.NextFullBlock();
  if (block_.size() < kNodeListRecordSize) return false;
  bytes = reinterpret_cast<const uint8_t*>(block_.data());
  block_.remove_prefix(kNodeListRecordSize);
  return true;
}

void DeleteNodeListFiles(RunContext& ctx, const char* extension) {
  Host& host = ctx.host;
  DirectorySearch search(host, NodeListMask(ctx.settings.FLAGS, extension), kAttrNormal);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  while (status == 0) {
    host.Delete(ctx.settings.FLAGS + entry.name);
    status = search.Next();
  }
}

}  // namespace zelt
