// One attach message as the scan carries it out: read once from NETMAIL, with the files it
// names, where they go and how, from the record of a node list to the message's deletion.
#pragma once

#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/message.h"
#include "store/node_paths.h"

namespace zelt {

struct RunContext;
struct NodeListRecord;

// How the one reading of the message went.
enum class MessageRead {
  kRead,        // its text is known (none for a message shorter than its header)
  kGone,        // no message: no letter
  kUnreadable,  // there but not read: it stays, since its letter would be lost with it
};

struct AttachFlags {
  bool hold = false;            // on hold: the hold box and base
  bool arcmail = false;         // the files are arcmail bundles
  bool foundElsewhere = false;  // a busy, excluded or special node's list names its files too
  bool toBox = false;  // the files go into the box (FilesGoToBox), not NEW; set with the paths
};

struct Attach {
  std::string message;  // full path in NETMAIL
  MessageRead read = MessageRead::kRead;
  int readError = 0;  // the reading's DOS error; 0 when it was whole
  MsgHeader header;   // with its kludges applied
  std::string text;   // the text behind the header up to its first NUL: the letter, if any
  std::vector<std::string> names;  // the attached paths, upper case, in subject order
  FidoAddress dest;
  BoxPaths paths;  // the box, its list, packet and work directory, and the base; ownBox
  AttachFlags flags;

  // The names joined by single blanks.
  std::string NamesText() const;
  // The message's number, as the log names it.
  std::string MessageNumber() const;
};

// The attach of a node-list record, its message read once. A message that is gone, short or
// cannot be read takes the record's destination and hold letter. PrepareAttach finds
// its paths.
Attach AttachOfRecord(RunContext& ctx, const NodeListRecord& record);

// Reads the attach's message (header, kludges and text) in one opening; false when it cannot
// be read whole.
bool ReadAttachMessage(RunContext& ctx, Attach& attach);

}  // namespace zelt
