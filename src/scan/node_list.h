// The per-node lists in FLAGS that carry the attach messages found by the netmail scan to
// the attach analysis: the records of one walk on their way to the lists.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/node_list_record.h"

namespace zelt {

struct RunContext;
struct MsgHeader;

// Appends the message's record to its destination's list in FLAGS; false (logged) when the
// list cannot be written.
bool AddToNodeList(RunContext& ctx, const MsgHeader& header, int kind,
                   const std::string& messageName);

// The records of one netmail walk on their way to the lists. A list's first record is written
// at once, since from then on the list is ZELT's flag for the station; later ones wait and go
// in one write per list, when a list's or all lists' waiting bytes reach a bound and at
// FlushNodeLists, before anything reads the lists. A stop loses nothing: the next scan deletes
// the lists at its start and lists the messages again.
struct NodeListBatch {
  struct List {
    FidoAddress address;
    std::string records;                // whole records not written yet
    std::vector<std::string> subjects;  // theirs, upper case: the names they attach
  };
  std::map<std::string, List> lists;  // by list name, once a record of the list stands
  size_t waiting = 0;                 // the bytes of records not written yet, in all lists
};

// AddToNodeList through the batch. The names attached by every record that could not be
// written (each logged as by AddToNodeList) go into unlisted, then or at a later write.
void AddToNodeList(RunContext& ctx, NodeListBatch& batch, const MsgHeader& header, int kind,
                   const std::string& messageName, std::set<std::string>& unlisted);

// Writes every record still waiting, one write per list; as AddToNodeList for those that
// cannot be written.
void FlushNodeLists(RunContext& ctx, NodeListBatch& batch, std::set<std::string>& unlisted);

}  // namespace zelt
