// -STAT: what waits for every node, one line a node, the longest waiting first; and the same
// as one JSON document (-JSON) for monitors and scripts, which -VIEW gives for one node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fido/address.h"

namespace zelt {

struct RunContext;

// One attach of a node: a live base record, or a list line that no record stands for.
struct QueuedAttach {
  std::string entry;
  bool arcmail = false;
  bool hold = false;
  int32_t date = 0;   // day number; 0 when no record gives one
  int64_t size = -1;  // -1 when the file is not there
  bool listed = false;
};

struct NodeQueue {
  FidoAddress address;
  std::string box;  // the normal box
  bool online = false;
  std::vector<QueuedAttach> attaches;

  // What the list still names: the mailer has not sent it yet.
  int32_t Waiting() const;
  int64_t WaitingBytes() const;
  // The day of the oldest waiting attach that has one, or 0.
  int32_t Oldest() const;
};

// Every node that has a base file or a list (normal and hold together), the one whose oldest
// waiting attach is oldest first.
std::vector<NodeQueue> ReadQueues(RunContext& ctx);
// One node's queue, as -VIEW sees it.
NodeQueue ReadNodeQueue(RunContext& ctx, const FidoAddress& address);

// The JSON document of these nodes.
std::string QueueDocument(RunContext& ctx, const std::vector<NodeQueue>& nodes);

// -STAT [days]: the table (or, with json, the document on standard output); only nodes whose
// oldest waiting attach is older than days when given. True when any such node was listed.
bool ReportQueues(RunContext& ctx, std::optional<int> days, bool json);

}  // namespace zelt
