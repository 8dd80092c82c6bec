// The file processor: an attach message cleared by the analysis is carried out (in a group,
// see takeover_group.h) - its files put where the mailer sends them from, listed in the box's
// TOBESENT.$$$ and recorded in the attach base, its letter packed for the box, the message
// deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fido/address.h"
#include "scan/file_plan.h"
#include "store/takeover_file.h"

namespace zelt {

struct Attach;
struct RunContext;
struct RunFiles;
class NodeWork;

// A file result beyond those of file_plan.h: the step could not be written into its takeover
// record, so it was not done.
inline constexpr int16_t kNotNoted = 5;

// Where one file went, and what it takes to put it back.
struct PlacedFile {
  std::string entry;      // the to-be-sent entry
  std::string movedFrom;  // set when the file was moved: its old path
  std::string movedTo;    // and where it lies now
  std::string freshCopy;  // a copy made where no file of its name stood before
};

// Finds the attach's box paths, and whether its files go there, and makes its box and work
// directory; false (logged) when a path is too long or a directory cannot be made.
bool PrepareAttach(RunContext& ctx, Attach& attach, NodeWork& work);
// The head of the attach's takeover record.
Takeover TakeoverHead(const Attach& attach);

// Carries out the plans of the attach's names in turn, into its work directory, box and base:
// 0 when all were, else what stopped it. A file whose line or record could not be written is
// put back first; a file that exists nowhere is neither listed nor recorded (logged with the
// message's number). Every move and copy is first noted in record, when given.
int ProcessAttachFiles(RunContext& ctx, const Attach& attach, const std::vector<FilePlan>& plans,
                       TakeoverRecord* record, NodeWork& work);
// Plans the attach's files and carries the plans out, with no record.
int ProcessAttachFiles(RunContext& ctx, const Attach& attach);

// Carries out the plan of one file of the attach: moved, copied or left as planned, its names
// looked at again, since a file may have come or gone after the plan. Gives a file result and
// the entry in placed. A PASS file that is gone is taken from NEW when a live record names it
// there (an earlier run moved it for another downlink).
// files: what the run knows of the files it wrote, when given.
int16_t ProcessFileAttach(RunContext& ctx, const Attach& attach, const FilePlan& plan,
                          PlacedFile& placed, TakeoverRecord* record = nullptr,
                          RunFiles* files = nullptr);

// Puts a moved file back under its old name and deletes a fresh copy; logged.
void UndoPlacement(RunContext& ctx, const PlacedFile& placed);

// The end of an attach whose files are all listed and recorded: its letter, from the text
// read, into the box packet (and the packet's line into the list, unless an own box), the
// message deleted, the repack flag made. True when the message is gone and the flag made; a
// message that could not be read stays.
bool FinishAttachMessage(RunContext& ctx, const Attach& attach, NodeWork& work);
bool FinishAttachMessage(RunContext& ctx, const Attach& attach);
// Its halves: the letter packed and listed (true when there is none), and the message
// deleted (true when it is gone); the repack flag is the caller's to make after it.
bool PackAttachLetter(RunContext& ctx, const Attach& attach, NodeWork& work);
bool DeleteAttachMessage(RunContext& ctx, const Attach& attach);

}  // namespace zelt
