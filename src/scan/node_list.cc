#include "scan/node_list.h"

#include "config/config_file.h"
#include "config/settings.h"
#include "fido/message.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"

namespace zelt {

namespace {

constexpr size_t kRecordsPerBlock = 64;
// " ;", kind, hold, blank.
constexpr size_t kMarkerSize = 5;

bool IsMarkerAt(const std::string& text, size_t at) {
  return text[at] == ' ' && text[at + 1] == ';' && (text[at + 2] == 'A' || text[at + 2] == 'F') &&
         (text[at + 3] == 'H' || text[at + 3] == ' ') && text[at + 4] == ' ';
}

// A name that stays inside NETMAIL.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

std::string NodeListRecord::NamesText() const {
  return JoinWithBlanks(names);
}

std::string NodeListName(const FidoAddress& address) {
  return AddressHashName(address) + "." + kNodeListExtension;
}

NodeListBytes BuildNodeListRecord(const MsgHeader& header, int kind,
                                  const std::string& messageName) {
  std::string text = ToUpper(header.subject);
  text += " ;";
  text += kind == kNodeListArcmail ? 'A' : 'F';
  text += (header.attribute & kAttrHoldForPickup) != 0 ? 'H' : ' ';
  text += ' ';
  text += messageName;
  text += ' ';
  const FidoAddress dest = header.Dest();
  text += FormatAddress(dest, dest.point != 0);
  NodeListBytes bytes{};
  for (size_t i = 0; i < text.size() && i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(text[i]);
  }
  return bytes;
}

bool ParseNodeListRecord(const uint8_t* bytes, NodeListRecord& record) {
  const std::string text = FieldText(bytes, kNodeListRecordSize);
  if (text.size() < kMarkerSize) return false;
  size_t at = text.size() - kMarkerSize + 1;
  do {
    --at;
  } while (at > 0 && !IsMarkerAt(text, at));
  if (!IsMarkerAt(text, at)) return false;

  const std::string tail = text.substr(at + kMarkerSize);
  const size_t blank = tail.find(' ');
  if (blank == std::string::npos) return false;
  record.message = tail.substr(0, blank);
  record.address = tail.substr(blank + 1);
  if (!IsPlainFileName(record.message)) return false;
  if (record.address.find(':') == std::string::npos ||
      record.address.find('/') == std::string::npos ||
      record.address.find(' ') != std::string::npos) {
    return false;
  }
  record.kind = text[at + 2];
  record.hold = text[at + 3] == 'H';

  std::string names = text.substr(0, at);
  SqueezeBlanks(names);
  record.names = SplitAtBlanks(names);
  return true;
}

namespace {

void LogListNotWritten(RunContext& ctx, const std::string& listName, int error) {
  LogLine(ctx, StringPrintf("Can't write node list %s! Error %d\r\n", listName.c_str(), error));
}

// The names a record attaches, from its upper-cased subject.
void InsertNames(std::set<std::string>& names, const std::string& subject) {
  for (const std::string& name : SplitAtBlanks(subject)) names.insert(name);
}

// A list's waiting bytes that make one write; all lists' together, past which all are written.
constexpr size_t kListWaitBound = 64 * 1024;
constexpr size_t kBatchWaitBound = 1024 * 1024;

// Appends a list's waiting records in one write. When it fails, none of them counts as
// listed, though some may have reached the list.
void WriteWaiting(RunContext& ctx, NodeListBatch& batch, const std::string& listName,
                  NodeListBatch::List& list, std::set<std::string>& unlisted) {
  if (list.records.empty()) return;
  const FidoAddress& to = list.address;
  if (AppendNodeListRecord(ctx, to.zone, to.net, to.node, to.point, ctx.settings.FLAGS,
                           reinterpret_cast<const uint8_t*>(list.records.data()),
                           list.records.size()) == 0) {
    const int error = ctx.host.LastError();
    for (const std::string& subject : list.subjects) {
      LogListNotWritten(ctx, listName, error);
      InsertNames(unlisted, subject);
    }
  }
  batch.waiting -= list.records.size();
  list.records.clear();
  list.subjects.clear();
}

}  // namespace

bool AddToNodeList(RunContext& ctx, const MsgHeader& header, int kind,
                   const std::string& messageName) {
  const NodeListBytes bytes = BuildNodeListRecord(header, kind, messageName);
  LogDebug(ctx, "Putting files to busy file\r\n ");
  if (AppendNodeListRecord(ctx, header.destZone, header.destNet, header.destNode, header.destPoint,
                           ctx.settings.FLAGS, bytes.data(), bytes.size()) != 0) {
    return true;
  }
  LogListNotWritten(ctx, NodeListName(header.Dest()), ctx.host.LastError());
  return false;
}

void AddToNodeList(RunContext& ctx, NodeListBatch& batch, const MsgHeader& header, int kind,
                   const std::string& messageName, std::set<std::string>& unlisted) {
  const std::string listName = NodeListName(header.Dest());
  const auto found = batch.lists.find(listName);
  if (found == batch.lists.end()) {
    if (AddToNodeList(ctx, header, kind, messageName)) {
      batch.lists.emplace(listName, NodeListBatch::List{header.Dest(), {}, {}});
    } else {
      InsertNames(unlisted, ToUpper(header.subject));
    }
    return;
  }
  const NodeListBytes bytes = BuildNodeListRecord(header, kind, messageName);
  LogDebug(ctx, "Putting files to busy file\r\n ");
  NodeListBatch::List& list = found->second;
  list.records.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  list.subjects.push_back(ToUpper(header.subject));
  batch.waiting += bytes.size();
  if (list.records.size() >= kListWaitBound) {
    WriteWaiting(ctx, batch, listName, list, unlisted);
  } else if (batch.waiting >= kBatchWaitBound) {
    FlushNodeLists(ctx, batch, unlisted);
  }
}

void FlushNodeLists(RunContext& ctx, NodeListBatch& batch, std::set<std::string>& unlisted) {
  for (auto& [listName, list] : batch.lists) WriteWaiting(ctx, batch, listName, list, unlisted);
}

int AppendNodeListRecord(RunContext& ctx, int16_t zone, int16_t net, int16_t node, int16_t point,
                         const std::string& directory, const uint8_t* record, size_t length) {
  Host& host = ctx.host;
  const std::string path = WithBackslash(directory) + NodeListName({zone, net, node, point});
  OpenFile file(host, path, OpenMode::kReadWriteCreate);
  if (!file.IsOpen()) return 0;
  // Records stay on their 250-byte places even after a torn append.
  int64_t end = host.Seek(file.handle(), 0, SeekFrom::kEnd);
  bool written = false;
  if (end >= 0) {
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
  const std::string base = ToUpper(listName.substr(0, listName.find('.')));
  bool busy = false;
  DirectorySearch search(host, WithBackslash(ctx.settings.FLAGS) + base + ".*", kAttrNormal);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  while (status == 0 && !busy) {
    const size_t dot = entry.name.find('.');
    const std::string stem = entry.name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : entry.name.substr(dot + 1);
    busy = stem == base && (dot == std::string::npos || extension != kNodeListExtension);
    status = search.Next();
  }
  return busy;
}

NodeListReader::NodeListReader(RunContext& ctx, int handle)
    : in_(ctx.host, handle, kRecordsPerBlock * kNodeListRecordSize) {}

bool NodeListReader::Next(const uint8_t*& bytes) {
  if (block_.size() < kNodeListRecordSize) block_ = in_.NextFullBlock();
  if (block_.size() < kNodeListRecordSize) return false;
  bytes = reinterpret_cast<const uint8_t*>(block_.data());
  block_.remove_prefix(kNodeListRecordSize);
  return true;
}

void DeleteNodeListFiles(RunContext& ctx, const char* extension) {
  Host& host = ctx.host;
  DirectorySearch search(host, ctx.settings.FLAGS + "*." + extension, kAttrNormal);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  while (status == 0) {
    host.Delete(ctx.settings.FLAGS + entry.name);
    status = search.Next();
  }
}

}  // namespace zelt
