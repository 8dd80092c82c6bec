// The per-node lists in FLAGS that carry the attach messages found by the netmail scan to
// the attach analysis: 250-byte records, appended to a file named like the mailer's flags.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "platform/block_reader.h"
#include "store/station_online.h"

namespace zelt {

struct RunContext;
struct MsgHeader;

inline constexpr size_t kNodeListRecordSize = 250;
// The back-quote extension; the mailer's own flags never use it.
inline constexpr const char* kNodeListExtension = kScanListExtension;
// Stale lists of this extension are removed by every scan.
inline constexpr const char* kStaleNodeListExtension = "'KQ";

// Deletes every list in FLAGS with the given extension.
void DeleteNodeListFiles(RunContext& ctx, const char* extension);

using NodeListBytes = std::array<uint8_t, kNodeListRecordSize>;

enum NodeListKind { kNodeListFile = 0, kNodeListArcmail = 1 };

// One record read back.
struct NodeListRecord {
  std::vector<std::string> names;  // the attached paths, upper case, in subject order
  char kind = 'F';                 // 'A' arcmail, 'F' file
  bool hold = false;
  std::string message;  // the message's file name in NETMAIL
  std::string address;  // the destination text

  // The names joined by single blanks.
  std::string NamesText() const;
};

// The list file name of an address: AddressHashName + ".`KQ".
std::string NodeListName(const FidoAddress& address);

// The record of a message: upper-cased subject, " ;", kind letter, hold letter, blank,
// message name, blank, destination; NUL-padded to 250 bytes.
NodeListBytes BuildNodeListRecord(const MsgHeader& header, int kind,
                                  const std::string& messageName);

// Reads a record back from the last " ;" marker, so that subjects of any shape keep the
// kind, hold letter, message and destination intact. False for a record without a sound
// marker, message name or destination.
bool ParseNodeListRecord(const uint8_t* bytes, NodeListRecord& record);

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

// Appends length bytes of record to the address's list in directory: 1, or 0 when the
// list cannot be opened or written. A fragment left at the end of the list is overwritten.
int AppendNodeListRecord(RunContext& ctx, int16_t zone, int16_t net, int16_t node, int16_t point,
                         const std::string& directory, const uint8_t* record, size_t length);

// True when FLAGS holds, beside the list listName, a file of the same base name with
// another extension or none: the mailer is working with the node.
bool NodeBusy(RunContext& ctx, const std::string& listName);

// Walks the whole records of an open list, reading in blocks; a trailing fragment is never
// handed out.
class NodeListReader {
 public:
  NodeListReader(RunContext& ctx, int handle);
  // The next record's bytes; false at the end or on a failed read.
  bool Next(const uint8_t*& bytes);
  // True when a read failed: the records behind it were never seen.
  bool Failed() const { return in_.failed(); }

 private:
  BlockReader in_;
  std::string_view block_;  // what is left of the block read last
};

}  // namespace zelt
