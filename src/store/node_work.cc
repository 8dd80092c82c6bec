/*
 * Holds the open files and lists of one node's work in maps keyed by path, so that later attaches
 * find them again. With WorkMemory::kNone, lists and bases are made for single use and no packet
 * or directory is remembered. Records that Put holds back reach their files through
 * WritePendingRecords, so it has to run before the work is dropped.
 */
#include "store/node_work.h"

#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/directory.h"

namespace zelt {

NodeBase::NodeBase(RunContext& ctx, const std::string& path, WorkMemory memory, RunFiles& files)
    : ctx_(ctx),
      memory_(memory),
      files_(files),
      file_(ctx.host, path, OpenMode::kReadWriteCreate) {}

AttachPut NodeBase::Put(const std::string& entry, int16_t kind) {
  // Work that keeps nothing walks the file for every record, as a plain look at it would.
  if (memory_ == WorkMemory::kNone) {
    return AttachBase(ctx_, file_.handle(), {}, &files_).Put(entry, kind);
  }
  const AttachPut put =
      AttachBase(ctx_, file_.handle(), {&index_, checked_, &pending_}, &files_).Put(entry, kind);
  // Once the index is loaded, the next Put passes checked_ as true and the file need not be
  // checked again.
  checked_ = index_.loaded();
  return put;
}

std::vector<std::string> NodeBase::PendingEntries() const {
  std::vector<std::string> entries;
  for (const auto& [offset, record] : pending_.byOffset) entries.push_back(record.Entry());
  return entries;
}

bool NodeBase::WritePending() {
  if (WritePendingRecords(ctx_, file_.handle(), pending_)) return true;
  // What the base holds now is not known for sure.
  index_.Forget();
  checked_ = false;
  return false;
}

ToBeSentList& NodeWork::List(const BoxPaths& box) {
  const ListUse use = memory_ == WorkMemory::kNode ? ListUse::kHeld : ListUse::kOnce;
  // try_emplace builds a list only for a new key, and references into the map survive later
  // insertions.
  return lists_.try_emplace(box.list, ctx_, box, use).first->second;
}

NodeBase* NodeWork::Base(const std::string& path) {
  // Held open for all the node's attaches; without memory it is opened for this attach alone.
  if (memory_ == WorkMemory::kNone) bases_.erase(path);
  NodeBase& base = bases_.try_emplace(path, ctx_, path, memory_, files_).first->second;
  if (base.IsOpen()) return &base;
  // A failed open is not kept, so the next request tries again.
  bases_.erase(path);
  return nullptr;
}

OpenFile* NodeWork::HeldPacket(const std::string& path) {
  if (memory_ == WorkMemory::kNone) return nullptr;
  return &packets_.try_emplace(path, ctx_.host, -1).first->second;
}

int NodeWork::MakeDirectory(const std::string& directory) {
  const bool keeps = memory_ == WorkMemory::kNode;
  if (keeps && directories_.count(directory) != 0) return 0;
  const int error = MakeDirectoryThere(ctx_, directory);
  // Only success is remembered; a directory that failed is tried again.
  if (error == 0 && keeps) directories_.insert(directory);
  return error;
}

bool NodeWork::WritePendingRecords() {
  bool all = true;
  for (auto& [path, base] : bases_) {
    // The entries are taken before the write, as the log needs them after a failure. One failed
    // base does not stop the others.
    const std::vector<std::string> entries = base.PendingEntries();
    if (entries.empty() || base.WritePending()) continue;
    for (const std::string& entry : entries) {
      LogLine(ctx_, "Can't put file " + entry + " to ZELT base!\r\n");
    }
    all = false;
  }
  return all;
}

}  // namespace zelt
