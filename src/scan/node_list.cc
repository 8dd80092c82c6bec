/*
 * Appends attach records to per-node list files, writing a node's first record at once and
 * gathering later ones in memory. The batch holds one entry per list name, with its waiting record
 * bytes, their subjects and a total over all lists. Waiting records go out when a size bound is
 * reached or when FlushNodeLists is called, so a caller must flush after its last add and before
 * it relies on the unlisted names. Those names are the upper-cased files of records whose append
 * failed.
 */
#include "scan/node_list.h"

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/node_list_file.h"

namespace zelt {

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
// Each list left waiting is below 64 KiB, so 1 MiB is reached only with at least 17 lists waiting.
constexpr size_t kBatchWaitBound = 1024 * 1024;

// Appends a list's waiting records in one write. When it fails, none of them counts as
// listed, though some may have reached the list.
void WriteWaiting(RunContext& ctx, NodeListBatch& batch, const std::string& listName,
                  NodeListBatch::List& list, std::set<std::string>& unlisted) {
  if (list.records.empty()) return;
  if (AppendNodeListRecord(ctx, list.address, ctx.settings.FLAGS,
                           reinterpret_cast<const uint8_t*>(list.records.data()),
                           list.records.size()) == 0) {
    // Taken once before the loop, so that every subject's log line reports the error of the append
    // itself.
    const int error = ctx.host.LastError();
    for (const std::string& subject : list.subjects) {
      LogListNotWritten(ctx, listName, error);
      InsertNames(unlisted, subject);
    }
  }
  // Runs after a failure too: the records are dropped, not tried again, and the total must shrink
  // before the bytes it counts are cleared.
  batch.waiting -= list.records.size();
  list.records.clear();
  list.subjects.clear();
}

}  // namespace

bool AddToNodeList(RunContext& ctx, const MsgHeader& header, int kind,
                   const std::string& messageName) {
  const NodeListBytes bytes = BuildNodeListRecord(header, kind, messageName);
  LogDebug(ctx, "Putting files to busy file\r\n ");
  if (AppendNodeListRecord(ctx, header.Dest(), ctx.settings.FLAGS, bytes.data(), bytes.size()) !=
      0) {
    return true;
  }
  LogListNotWritten(ctx, NodeListName(header.Dest()), ctx.host.LastError());
  return false;
}

void AddToNodeList(RunContext& ctx, NodeListBatch& batch, const MsgHeader& header, int kind,
                   const std::string& messageName, std::set<std::string>& unlisted) {
  const std::string listName = NodeListName(header.Dest());
  const auto found = batch.lists.find(listName);
  // A list enters the batch only once its first record is written. After a failure it stays out,
  // so the node's next record is again tried at once.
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
  // The emptied lists stay in the batch, so later records for these nodes wait again.
  for (auto& [listName, list] : batch.lists) WriteWaiting(ctx, batch, listName, list, unlisted);
}

}  // namespace zelt
