// What the work on one node's boxes knows of their files while it goes on: the base files'
// indexes, the lists as last read or written, and the directories made or found, so that each
// is read once and not for every attach. Held only while one node is worked on, as nothing
// else writes those files then. A session that keeps nothing (NoSession) reads the files
// each time: the other modes work so, and so does the check of the sessions against plain
// walks of the files.
#pragma once

#include <string>
#include <unordered_set>

#include "store/attach_base_index.h"
#include "store/tobesent_list.h"

namespace zelt {

struct NodeSession {
  AttachBaseIndexes baseIndexes;
  ToBeSentLists lists;
  std::unordered_set<std::string> knownDirectories;
  bool keeps = true;
};

inline NodeSession NoSession() {
  NodeSession none;
  none.keeps = false;
  return none;
}

}  // namespace zelt
