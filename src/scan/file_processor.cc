#include "scan/file_processor.h"

#include <optional>
#include <vector>

#include "config/config_file.h"
#include "config/node_table.h"
#include "config/settings.h"
#include "fido/message.h"
#include "fido/text.h"
#include "platform/host.h"
#include "platform/host_paths.h"
#include "platform/open_file.h"
#include "run/console.h"
#include "run/log.h"
#include "run/node_lookup.h"
#include "run/run_context.h"
#include "scan/attach.h"
#include "scan/brought_before.h"
#include "store/arcmail.h"
#include "store/attach_base.h"
#include "store/attach_base_index.h"
#include "store/box_packet.h"
#include "store/directory.h"
#include "store/file_ops.h"
#include "store/node_paths.h"
#include "store/node_work.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

bool IsEraseFailure(int16_t result) {
  return result <= -kEraseFailure && result > -kMoveFailure;
}

// Every path the formats carry holds at most 149 characters; a longer one is refused whole.
bool PathFits(RunContext& ctx, const std::string& path) {
  if (path.size() <= kMaxPath) return true;
  LogLine(ctx, "Path too long! " + path + "\r\n");
  return false;
}

void ReportFailure(RunContext& ctx, const std::string& name, const char* reason) {
  LogLine(ctx, "Can't process file " + name + "\r\n");
  LogLine(ctx, reason);
}

void ReportFileError(RunContext& ctx, const std::string& name, int16_t result) {
  if (!ctx.settings.FULLLOG) return;
  const int code = -result;
  LogLine(ctx, "Can't process file " + name + "\r\n");
  std::string text = "Zelt file processor error ";
  if (code > kMoveFailure) {
    text += " while moving ";
  } else if (code > kEraseFailure) {
    text += " while erasing ";
  } else if (code > kCopyFailure) {
    text += " while copying ";
  }
  text += std::to_string(code & 0xFF);
  LogLine(ctx, text + "\r\n");
}

// The console's and the log's word on a file.
void Tell(RunContext& ctx, const char* verb, const std::string& path) {
  ctx.host.Console(StringPrintf("%s file %s\n", verb, path.c_str()));
}

void LogPlacing(RunContext& ctx, const std::string& text) {
  if (ctx.settings.FULLLOG) LogLine(ctx, text + "\r\n");
}

// A file moved or copied counts, as the log tells of it.
void CountPlaced(RunContext& ctx) {
  if (ctx.settings.FULLLOG) ++ctx.counters.filesMoved;
}

// Whether the log may tell of a move of path before it is made: not of a file surely gone,
// which goes nowhere. Looked for only when there is a log line to write.
bool Present(RunContext& ctx, const std::string& path) {
  return !ctx.settings.FULLLOG || LookForFile(ctx, path) != FileSeen::kGone;
}

// Notes the step in record (when given) before it is done; false when it cannot be noted.
bool NoteStep(TakeoverRecord* record, const TakeoverStep& step) {
  return record == nullptr || record->Note(step);
}

// Moves source to target (a full path) and notes it in placed for an undo. A copy that a
// move across drives left behind when it could not erase the source is taken away again.
// keepsName: the target is a directory plus the source's own name, the move FMOVE makes.
// targetSeen, when given, learns whether a file stood at the target when the move looked.
int16_t MoveInto(RunContext& ctx, const std::string& source, const std::string& target,
                 const std::string& entry, PlacedFile& placed, TakeoverRecord* record,
                 bool keepsName = false, std::optional<bool>* targetSeen = nullptr) {
  // A planned move is on disk in the note already. Onto a free name it is tried as planned,
  // with no look at either name first; one whose source is gone now does nothing, whatever
  // stands at its target. Anything else goes the full way below.
  const char* name = keepsName ? "FMOVE" : "FILEMOVE";
  const TakeoverStep ontoFree{true, source, target, entry, true};
  const TakeoverStep ontoTaken{true, source, target, entry, false};
  const bool planned =
      record != nullptr && (record->Expects(ontoFree) || record->Expects(ontoTaken));
  if (planned && record->Expects(ontoFree) &&
      MoveOntoFreeName(ctx, name, source, target) == kFileDone) {
    record->Note(ontoFree);
    placed.movedFrom = source;
    placed.movedTo = target;
    return kFileDone;
  }
  if (planned && SameDrive(source, target) && MoveOfGoneSource(ctx, name, source) == kFileMissing) {
    record->Note(record->Expects(ontoFree) ? ontoFree : ontoTaken);
    return kFileMissing;
  }
  const bool stoodThere = FileExists(ctx, target);
  if (targetSeen != nullptr) *targetSeen = stoodThere;
  if (!NoteStep(record, {true, source, target, entry, !stoodThere})) return kNotNoted;
  const int16_t result =
      keepsName ? FMOVE(ctx, source, DirectoryPart(target)) : FILEMOVE(ctx, source, target);
  if (result == kFileDone) {
    placed.movedFrom = source;
    placed.movedTo = target;
  } else if (IsEraseFailure(result) && !stoodThere && !SameDrive(source, target)) {
    ctx.host.Delete(target);
  }
  return result;
}

// Copies source into directory and notes a copy that no earlier file of its name stood for.
int16_t CopyInto(RunContext& ctx, const std::string& source, const std::string& directory,
                 const std::string& entry, PlacedFile& placed, TakeoverRecord* record) {
  const std::string target = WithBackslash(directory) + FileNamePart(source);
  const bool stoodThere = FileExists(ctx, target);
  if (!NoteStep(record, {false, source, target, entry, !stoodThere})) return kNotNoted;
  const int16_t result = FCOPY(ctx, source, directory);
  if (result == kFileDone && !stoodThere) placed.freshCopy = target;
  return result;
}

}  // namespace

int16_t ProcessFileAttach(RunContext& ctx, const Attach& attach, const FilePlan& plan,
                          PlacedFile& placed, TakeoverRecord* record, RunFiles* files) {
  const Settings& settings = ctx.settings;
  placed = PlacedFile{};
  int16_t result = kFileDone;
  LogDebug(ctx, "Processing fileattach " + plan.name + "\r\n");
  if (plan.result == kPathTooLong) return kPathTooLong;
  const std::string& upper = plan.path;
  const std::string directory = DirectoryPart(upper);
  const std::string name = FileNamePart(upper);
  const std::string& work = attach.paths.work;

  switch (plan.placing) {
    case Placing::kMoveIntoBox: {
      // The free name is looked for again: one the plan found may be taken by now.
      std::string target = work + "\\" + name;
      const bool present = Present(ctx, upper);
      if (present) LogPlacing(ctx, "Move attach " + name);
      if (attach.flags.arcmail && !FindFreeArcmailExtension(ctx, target)) {
        result = kNoFreeArcmailName;
      }
      placed.entry = target;
      if (result != kNoFreeArcmailName) {
        result = MoveInto(ctx, upper, target, "^" + target, placed, record);
        if (result > 0) placed.entry = "^" + target;
      }
      if (result == kFileDone && present) {
        Tell(ctx, "Move", upper);
        CountPlaced(ctx);
        if (target.back() != upper.back()) {
          LogPlacing(ctx, "Arcmail " + name + " renamed to " + FileNamePart(target));
        }
      }
      break;
    }
    case Placing::kCopyIntoBox: {
      Tell(ctx, "Copy", upper);
      LogPlacing(ctx, "Copy attach " + name);
      placed.entry = work + "\\";
      result = CopyInto(ctx, upper, work, plan.entry, placed, record);
      // Gone from PASS into NEW for another downlink: copied from there, as from PASS.
      const std::string moved = result == kFileMissing && directory == settings.PASS
                                    ? PassFileInNew(ctx, name, files)
                                    : "";
      if (!moved.empty()) result = CopyInto(ctx, moved, work, plan.entry, placed, record);
      if (result == kFileDone) CountPlaced(ctx);
      if (result > 0) placed.entry = plan.entry;
      break;
    }
    case Placing::kMoveIntoNew:
    case Placing::kCopyIntoNew: {
      const bool present = Present(ctx, upper);
      if (present) LogPlacing(ctx, "Move attach " + name);
      std::optional<bool> inNew;  // what the move saw at its target, NEW's file of the name
      if (plan.placing == Placing::kCopyIntoNew) {
        result = CopyInto(ctx, upper, settings.NEW, plan.entry, placed, record);
      } else {
        result = MoveInto(ctx, upper, plan.target, plan.entry, placed, record, true, &inNew);
      }
      if (result == kFileDone && present) {
        Tell(ctx, "Moving", upper);
        CountPlaced(ctx);
      }
      // Gone from PASS into NEW for another downlink: NEW's entry serves this node too.
      if (result == kFileMissing && directory != settings.TIC &&
          !PassFileInNew(ctx, name, files, inNew).empty()) {
        result = kFileDone;
      }
      if (result > 0) placed.entry = plan.entry;
      break;
    }
    case Placing::kInPlace:
      Tell(ctx, "Attaching", upper);
      LogPlacing(ctx, "Attach " + name);
      placed.entry = upper;
      // Only a file surely gone is not listed; one that could not be looked for is.
      if (LookForFile(ctx, upper) == FileSeen::kGone) result = kFileMissing;
      break;
  }
  LogDebug(ctx, "Done\r\n");
  return result;
}

void UndoPlacement(RunContext& ctx, const PlacedFile& placed) {
  if (!placed.movedFrom.empty()) {
    // Whatever took the old name meanwhile is not overwritten; the file then waits in the box.
    const bool taken = FileExists(ctx, placed.movedFrom);
    const int16_t result = taken ? kFileMissing : FILEMOVE(ctx, placed.movedTo, placed.movedFrom);
    if (result == kFileDone) {
      LogLine(ctx, "File " + placed.movedTo + " moved back to " + placed.movedFrom + "\r\n");
    } else {
      LogLine(ctx, "Can't move file " + placed.movedTo + " back to " + placed.movedFrom + "!\r\n");
    }
  }
  if (!placed.freshCopy.empty()) ctx.host.Delete(placed.freshCopy);
}

int ProcessAttachFiles(RunContext& ctx, const Attach& attach, const std::vector<FilePlan>& plans,
                       TakeoverRecord* record, NodeWork& work) {
  const FidoAddress& dest = attach.dest;
  const bool arcmail = attach.flags.arcmail;
  LogDebug(ctx, "Process file " + attach.NamesText() + "to filebox\r\n");
  LogLine(ctx, "Processing attach to " + FormatAddress(dest, dest.point != 0) + "\r\n");
  if (work.MakeDirectory(attach.paths.work) != 0) return 1;
  NodeBase* base = work.Base(attach.paths.base);
  if (base == nullptr) return 1;

  const int16_t kind = arcmail ? 1 : 0;
  int result = 0;
  // Where the files go is a parameter of the node, found with its paths; the trace tells of
  // it before the files.
  LogDebug(ctx, "Getting node parameters\r\n");
  for (const FilePlan& plan : plans) {
    const std::string& name = plan.path;
    PlacedFile placed;
    int16_t file = kFileDone;
    if (const std::optional<TakeoverStep> brought = BroughtBefore(ctx, attach, name, record)) {
      placed.entry = brought->entry;
      if (!TakeBroughtFile(ctx, name, *brought, record)) file = kNotNoted;
    } else {
      file = ProcessFileAttach(ctx, attach, plan, placed, record, &work.Files());
    }
    if (file == kPathTooLong || file == kNotNoted) {
      ReportFailure(ctx, name,
                    file == kPathTooLong ? "Path too long!\r\n" : "Can't note it in TMP!\r\n");
      result = file;
      break;
    }
    if (arcmail && file == kFileMissing) {
      ReportFailure(ctx, name, "File not found\r\n");
      result = file;
      break;
    }
    if (arcmail && file == kNoFreeArcmailName) {
      ReportFailure(ctx, name, "No free arcmail extention!\r\n");
      result = file;
      break;
    }
    if (file <= 0) {
      ReportFileError(ctx, name, file);
      result = file == 0 ? 1 : file;
      break;
    }
    // A line naming a file that exists nowhere would be offered to the mailer for ever.
    if (file == kFileMissing) {
      LogLine(ctx, "File " + name + " of message " + attach.MessageNumber() +
                       " not found: not listed\r\n");
      ctx.host.Console("File " + name + " not found: not listed\n");
      continue;
    }
    ToBeSentList& list = work.List(attach.paths);
    const ListPut listed = list.Put(placed.entry, arcmail ? PutMode::kArcmail : PutMode::kFile);
    if (!listed.ok()) {
      UndoPlacement(ctx, placed);
      result = 1;
      break;
    }
    const AttachPut put = base->Put(placed.entry, kind);
    if (put != AttachPut::kNewRecord && put != AttachPut::kRefreshed) {
      LogLine(ctx, "Can't put file " + placed.entry + " to ZELT base!\r\n");
      if (listed.outcome == PutOutcome::kAdded) list.TakeBack(listed.at, placed.entry);
      UndoPlacement(ctx, placed);
      result = 1;
      break;
    }
  }
  return result;
}

namespace {

// False (told once for the attach) when a file of the attach lies on a drive that cannot be
// used: its file would be taken for missing and its message deleted. The drives of the
// configured directories were found at the start and are not asked again.
bool DrivesUsable(RunContext& ctx, const Attach& attach) {
  const Settings& s = ctx.settings;
  for (const std::string& name : attach.names) {
    const int drive = DriveOfPath(ctx.host, name);
    bool known = false;
    for (const std::string* directory :
         {&s.NETMAIL, &s.FILEBOXES, &s.PASS, &s.NEW, &s.TIC, &s.OUTBOUND, &s.TMP, &s.BASE}) {
      known = known || DriveOfPath(ctx.host, *directory) == drive;
    }
    if (known || ctx.host.DriveProblem(name).empty()) continue;
    const std::string text = "File " + name + " is on a drive that cannot be used: attach kept";
    ctx.host.Console(text + "\n");
    LogLine(ctx, text + "\r\n");
    TellDriveProblem(ctx, name);
    return false;
  }
  return true;
}

}  // namespace

bool PrepareAttach(RunContext& ctx, Attach& attach, NodeWork& work) {
  if (!DrivesUsable(ctx, attach)) return false;
  const int32_t row = NodeLookup(ctx, kLookupRow, attach.dest);
  LogDebug(ctx, "Process message with attach\r\n ");
  attach.paths =
      NodeBoxPathsIn(ctx, attach.dest, attach.flags.hold, RowDirectory(ctx.settings, row));
  attach.flags.toBox = FilesGoToBox(ctx, attach);
  const BoxPaths& paths = attach.paths;
  if (!PathFits(ctx, paths.list) || !PathFits(ctx, paths.packet) || !PathFits(ctx, paths.work) ||
      !PathFits(ctx, paths.base)) {
    return false;
  }
  if (work.MakeDirectory(paths.box) != 0 || work.MakeDirectory(paths.work) != 0) return false;
  for (const std::string& directory : paths.listDirectories) {
    if (work.MakeDirectory(directory) != 0) return false;
  }
  return true;
}

Takeover TakeoverHead(const Attach& attach) {
  Takeover head;
  head.message = attach.message;
  head.box = attach.paths.box;
  head.base = attach.paths.base;
  head.ownBox = attach.paths.ownBox;
  head.arcmail = attach.flags.arcmail;
  head.dest = attach.dest;
  head.names = ToUpper(attach.NamesText());
  return head;
}

bool PackAttachLetter(RunContext& ctx, const Attach& attach, NodeWork& work) {
  const std::string messageName = FileNamePart(attach.message);
  // The letter exists only in the message: it is not deleted before the packet holds it.
  if (attach.read == MessageRead::kUnreadable) {
    LogLine(ctx, StringPrintf("Can't read message %s! Error %d\r\n", messageName.c_str(),
                              attach.readError));
    return false;
  }
  bool letter = false;
  if (attach.read == MessageRead::kRead) {
    LogDebug(ctx, "Check is message has a body...");
    letter = TextHasLetter(attach.text);
    LogDebug(ctx, "Done\r\n");
  }
  if (!letter) return true;
  if (const int status =
          LetterToPacket(ctx, attach.header, attach.text, attach.paths.packets, work);
      status != 0) {
    LogLine(ctx, StringPrintf("Can't put message %s to packet! Error %d\r\n", messageName.c_str(),
                              status));
    return false;
  }
  // An unlisted packet is never sent: the message stays to be packed (once more) and listed.
  return !attach.paths.ListsPacket() || work.List(attach.paths).PutPacketLine().ok();
}

bool DeleteAttachMessage(RunContext& ctx, const Attach& attach) {
  Host& host = ctx.host;
  bool gone = true;
  if (host.Delete(attach.message) == 0) {
    ++ctx.counters.messagesKilled;
  } else if (!dos_error::IsMissingFile(host.LastError())) {
    LogLine(ctx, StringPrintf("Can't delete message %s! Error %d\r\n",
                              FileNamePart(attach.message).c_str(), host.LastError()));
    gone = false;
  }
  return gone;
}

bool FinishAttachMessage(RunContext& ctx, const Attach& attach, NodeWork& work) {
  if (!PackAttachLetter(ctx, attach, work)) return false;
  const bool gone = DeleteAttachMessage(ctx, attach);
  const FidoAddress& dest = attach.dest;
  return CreateRepackFlag(ctx, dest) && gone;
}

int ProcessAttachFiles(RunContext& ctx, const Attach& attach) {
  NodeWork once(ctx, WorkMemory::kNone);
  return ProcessAttachFiles(ctx, attach, PlanAttachFiles(ctx, attach, &once.Files()), nullptr,
                            once);
}

bool FinishAttachMessage(RunContext& ctx, const Attach& attach) {
  NodeWork once(ctx, WorkMemory::kNone);
  return FinishAttachMessage(ctx, attach, once);
}

}  // namespace zelt
