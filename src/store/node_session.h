// What the work on one node's boxes knows of their files while it goes on: the base files'
// indexes, the lists as last read or written, and the directories made or found, so that each
// is read once and not for every attach. Held only while one node is worked on, as nothing
// else writes those files then. A session that keeps nothing (NoSession) reads the files
// each time: the other modes work so, and so does the check of the sessions against plain
// walks of the files.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/open_file.h"
#include "store/attach_base.h"
#include "store/attach_base_index.h"
#include "store/tobesent_list.h"

namespace zelt {

// A base file held open while its node is worked on. Once its index was checked against the
// file through this handle, the handle is the file's only writer, so the index knows the
// file as it stands without asking for its size again.
struct SessionBase {
  SessionBase(Host& host, const std::string& path) : file(host, path, OpenMode::kReadWriteCreate) {}
  OpenFile file;
  bool checked = false;
  PendingRecords pending;
};

struct NodeSession {
  AttachBaseIndexes baseIndexes;
  std::unordered_map<std::string, SessionBase> baseFiles;
  // The boxes' lists, by box directory.
  std::unordered_map<std::string, ToBeSentList> lists;
  // The box packets held open since their last letter, used again on the same terms.
  std::unordered_map<std::string, OpenFile> packetFiles;
  std::unordered_set<std::string> knownDirectories;
  bool keeps = true;

  // The list of a box as this work knows it.
  ToBeSentList& List(RunContext& ctx, const std::string& box) {
    return lists.try_emplace(box, ctx, box, keeps ? ListUse::kHeld : ListUse::kOnce).first->second;
  }
};

inline NodeSession NoSession() {
  NodeSession none;
  none.keeps = false;
  return none;
}

}  // namespace zelt
