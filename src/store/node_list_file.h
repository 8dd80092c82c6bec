// The node lists in FLAGS as files: appended record by record, read back in blocks, deleted
// by extension; and whether the mailer works with a list's node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "platform/block_reader.h"

namespace zelt {

struct RunContext;

// Deletes every list in FLAGS with the given extension.
void DeleteNodeListFiles(RunContext& ctx, const char* extension);

// Appends length bytes of record to the address's list in directory: 1, or 0 when the
// list cannot be opened or written. A fragment left at the end of the list is overwritten.
int AppendNodeListRecord(RunContext& ctx, const FidoAddress& address, const std::string& directory,
                         const uint8_t* record, size_t length);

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
