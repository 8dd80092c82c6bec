// The file processor: an attach message cleared by the analysis is carried out (in a group,
// see takeover_group.h) - its files put where the mailer sends them from, listed in the box's
// TOBESENT.$$$ and recorded in the attach base, its letter packed for the box, the message
// deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fido/address.h"
#include "scan/takeover_record.h"

namespace zelt {

struct Attach;
struct RunContext;
struct RunFiles;
class NodeWork;

// File results beyond those of the file operations (1 done, 2 missing, negative failures).
inline constexpr int16_t kNoFreeArcmailName = 3;
inline constexpr int16_t kPathTooLong = 4;
// The step could not be written into its takeover record, so it was not done.
inline constexpr int16_t kNotNoted = 5;

// Where one file went, and what it takes to put it back.
struct PlacedFile {
  std::string entry;      // the to-be-sent entry
  std::string movedFrom;  // set when the file was moved: its old path
  std::string movedTo;    // and where it lies now
  std::string freshCopy;  // a copy made where no file of its name stood before
};

// Finds the attach's box paths and makes its box and work directory; false (logged) when a
// path is too long or a directory cannot be made.
bool PrepareAttach(RunContext& ctx, Attach& attach, NodeWork& work);
// The head of the attach's takeover record.
Takeover TakeoverHead(const Attach& attach);
// The moves and copies that ProcessAttachFiles would make now, none of them done.
std::vector<TakeoverStep> PlanAttachFiles(RunContext& ctx, const Attach& attach,
                                          RunFiles* files = nullptr);
// The names ProcessAttachFiles lists where they lie, as steps that copy a file onto itself:
// a record holding them can list and record those names too.
std::vector<TakeoverStep> InPlaceSteps(RunContext& ctx, const Attach& attach);

// Processes, lists and records every name of the attach in turn, into its work directory, box
// and base: 0 when all were, else what stopped it. A file whose line or record could not be
// written is put back first; a file that exists nowhere is neither listed nor recorded (logged
// with the message's number). Every move and copy is first noted in record, when given.
int ProcessAttachFiles(RunContext& ctx, const Attach& attach, TakeoverRecord* record,
                       NodeWork& work);
int ProcessAttachFiles(RunContext& ctx, const Attach& attach, TakeoverRecord* record = nullptr);

// Moves, copies or leaves one file as its directory and the box demand; gives a file result
// and the entry in placed. A PASS file that is gone is taken from NEW when a live record
// names it there (an earlier run moved it for another downlink); files, when given, keeps
// what the bases were read for.
int16_t ProcessFileAttach(RunContext& ctx, const std::string& path, PlacedFile& placed,
                          const std::string& work, bool toBox, bool arcmail, bool foundElsewhere,
                          TakeoverRecord* record = nullptr, RunFiles* files = nullptr);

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
