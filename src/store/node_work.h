// The work on one node's boxes while it goes on: the boxes' lists, the base files held open
// with their indexes and the records they hold back, the box packets held open and the
// directories made or found, each read once and not for every attach. Held only while one node
// is worked on, as nothing else writes those files then. Work that keeps nothing reads the
// files each time, as the modes that work on one attach do.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/open_file.h"
#include "store/attach_base.h"
#include "store/attach_base_index.h"
#include "store/run_files.h"
#include "store/tobesent_list.h"

namespace zelt {

struct RunContext;

// What the work keeps between attaches: all it read of the node's files, or nothing.
enum class WorkMemory { kNode, kNone };

// A base file of the node opened for reading and writing. Kept across the work, once its index
// was checked against the file through this handle, the handle is the file's only writer, so
// the index knows the file as it stands without asking for its size again.
class NodeBase {
 public:
  NodeBase(RunContext& ctx, const std::string& path, WorkMemory memory, RunFiles& files);
  bool IsOpen() const { return file_.IsOpen(); }
  // Records entry; a kept base holds the record back until WritePending.
  AttachPut Put(const std::string& entry, int16_t kind);
  // Writes the records held back; false (the file then not known for sure) when one failed.
  bool WritePending();
  // The entries of the records held back.
  std::vector<std::string> PendingEntries() const;

 private:
  RunContext& ctx_;
  WorkMemory memory_;
  RunFiles& files_;
  OpenFile file_;
  AttachBaseIndex index_;
  bool checked_ = false;
  PendingRecords pending_;
};

class NodeWork {
 public:
  // files: what the run knows of the files it wrote, shared with the mode's other work; without
  // it the work knows only what it wrote itself.
  explicit NodeWork(RunContext& ctx, WorkMemory memory = WorkMemory::kNode,
                    RunFiles* files = nullptr)
      : ctx_(ctx), memory_(memory), files_(files != nullptr ? *files : own_) {}
  NodeWork(const NodeWork&) = delete;
  NodeWork& operator=(const NodeWork&) = delete;

  // The list of a box.
  ToBeSentList& List(const BoxPaths& box);
  // The base file at path, opened now or held from an earlier attach; none when it cannot be
  // opened.
  NodeBase* Base(const std::string& path);
  // The box packet at path held open since its last letter (not open before the first), or
  // none when the work keeps nothing.
  OpenFile* HeldPacket(const std::string& path);
  // What the run knows of the files it wrote, for the packet and base code the work drives.
  RunFiles& Files() { return files_; }
  // Makes directory unless the work made or found it before: 0, or the host's error.
  int MakeDirectory(const std::string& directory);
  // Puts the records the bases held back into their files, one write for each run of
  // neighbours; false (logged) when one did not go in whole.
  bool WritePendingRecords();

 private:
  RunContext& ctx_;
  WorkMemory memory_;
  RunFiles own_;
  RunFiles& files_;
  std::unordered_map<std::string, ToBeSentList> lists_;
  std::unordered_map<std::string, NodeBase> bases_;
  std::unordered_map<std::string, OpenFile> packets_;
  std::unordered_set<std::string> directories_;
};

}  // namespace zelt
