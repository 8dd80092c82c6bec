// What the work on one node's boxes knows of their files while it goes on: the base files'
// indexes, the lists as last read or written, and the directories made or found, so that each
// is read once and not for every attach. Held only while one node is worked on, as nothing
// else writes those files then; code given none reads the files each time.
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
};

}  // namespace zelt
