#include "store/node_list_file.h"

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/node_list_record.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"

namespace zelt {

namespace {

constexpr size_t kRecordsPerBlock = 64;

}  // namespace

int AppendNodeListRecord(RunContext& ctx, const FidoAddress& address, const std::string& directory,
                         const uint8_t* record, size_t length) {
  Host& host = ctx.host;
  const std::string path = NodeListPath(directory, address);
  const int handle = host.Open(path, OpenMode::kReadWriteCreate);
  if (handle < 0) return 0;
  // Records stay on their 250-byte places even after a torn append.
  int64_t end = host.Seek(handle, 0, SeekFrom::kEnd);
  bool written = false;
  if (end >= 0) {
    end -= end % static_cast<int64_t>(kNodeListRecordSize);
    written =
        host.Seek(handle, end, SeekFrom::kStart) == end &&
        host.Write(handle, record, static_cast<int32_t>(length)) == static_cast<int32_t>(length);
  }
  host.Close(handle);
  return written ? 1 : 0;
}

bool NodeBusy(RunContext& ctx, const std::string& listName) {
  LogDebug(ctx, "Checking busy systems\r\n");
  Host& host = ctx.host;
  const std::string base = FlagStem(listName);
  FindEntry entry;
  bool busy = false;
  int status = host.FindFirst(StationFlagsMask(ctx.settings.FLAGS, base, "*"), kAttrNormal, entry);
  while (status == 0 && !busy) {
    const size_t dot = entry.name.find('.');
    const std::string stem = entry.name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : entry.name.substr(dot + 1);
    busy = stem == base && (dot == std::string::npos || extension != kNodeListExtension);
    status = host.FindNext(entry);
  }
  host.FindClose(entry);
  return busy;
}

NodeListReader::NodeListReader(RunContext& ctx, int handle)
    : ctx_(ctx), handle_(handle), block_(kRecordsPerBlock * kNodeListRecordSize) {}

bool NodeListReader::Next(const uint8_t*& bytes) {
  if (used_ == held_) {
    if (done_) return false;
    held_ = used_ = 0;
    size_t got = 0;
    while (got < block_.size()) {
      const int32_t part =
          ctx_.host.Read(handle_, block_.data() + got, static_cast<int32_t>(block_.size() - got));
      if (part < 0) failed_ = true;
      if (part <= 0) break;
      got += static_cast<size_t>(part);
    }
    if (got < block_.size()) done_ = true;
    held_ = got - got % kNodeListRecordSize;
    if (held_ == 0) return false;
  }
  bytes = block_.data() + used_;
  used_ += kNodeListRecordSize;
  return true;
}

void DeleteNodeListFiles(RunContext& ctx, const char* extension) {
  Host& host = ctx.host;
  FindEntry entry;
  int status = host.FindFirst(NodeListMask(ctx.settings.FLAGS, extension), kAttrNormal, entry);
  while (status == 0) {
    host.Delete(ctx.settings.FLAGS + entry.name);
    status = host.FindNext(entry);
  }
  host.FindClose(entry);
}

}  // namespace zelt
