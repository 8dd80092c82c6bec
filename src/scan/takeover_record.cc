#include "scan/takeover_record.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "config/config_file.h"
#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "scan/attach.h"
#include "scan/file_processor.h"
#include "scan/node_list.h"
#include "store/arcmail.h"
#include "store/attach_base.h"
#include "store/attach_base_index.h"
#include "store/box_packet.h"
#include "store/directory.h"
#include "store/file_ops.h"
#include "store/message_file.h"
#include "store/node_paths.h"
#include "store/node_work.h"
#include "store/packet_file.h"
#include "store/station_online.h"
#include "store/takeover_file.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

// The box paths of the takeover, as the scan that noted it worked them out.
BoxPaths TakeoverPaths(RunContext& ctx, const Takeover& t) {
  return t.ownBox ? OwnBoxPaths(ctx, t.box, t.dest) : BoxPathsAt(ctx, t.box);
}

// Lists and records one step whose file reached its target; false when either failed. A step
// whose entry the base holds live is done already (the record is made after the line), or is
// another message's attach: listed again it would go out twice, re-dated its keep time would
// start anew.
bool ListAndRecord(RunContext& ctx, const Takeover& t, int base, AttachBaseIndex& index,
                   const TakeoverStep& step) {
  bool recorded = false;
  index.Place(step.entry, recorded);
  if (recorded) return true;
  if (!ToBeSentList(ctx, TakeoverPaths(ctx, t))
           .Put(step.entry, t.arcmail ? PutMode::kArcmail : PutMode::kFile)
           .ok()) {
    return false;
  }
  const AttachPut put = AttachBase(ctx, base, {&index}).Put(step.entry, t.arcmail ? 1 : 0);
  return put == AttachPut::kNewRecord || put == AttachPut::kRefreshed;
}

// The letters a stopped group may have packed: for each packet its record marks, the
// letters that end behind the mark, read once for all the record's takeovers.
struct NotedLetters {
  PacketMarks marks;
  std::map<std::string, std::multiset<std::string>> byPacket;
};

enum class LetterState { kPacked, kNotPacked, kUnknown };

// Whether the group packed the attach's letter before it stopped. A letter found is taken out
// of those read, so that a second message of the same words is packed again.
LetterState NotedLetter(RunContext& ctx, NotedLetters& noted, const Attach& attach) {
  if (attach.read != MessageRead::kRead || !TextHasLetter(attach.text)) {
    return LetterState::kNotPacked;
  }
  const std::string packet = ToUpper(attach.paths.packet);
  const auto mark = noted.marks.find(packet);
  if (mark == noted.marks.end()) return LetterState::kNotPacked;
  auto [held, first] = noted.byPacket.try_emplace(packet);
  if (first) {
    bool read = false;
    held->second = LettersBehind(ctx.host, packet, mark->second, read);
    // A packet not read may hold the letter: packed again it would go twice.
    if (!read) {
      noted.byPacket.erase(held);
      LogLine(ctx,
              StringPrintf("Can't read %s! Error %d\r\n", packet.c_str(), ctx.host.LastError()));
      return LetterState::kUnknown;
    }
  }
  std::string bytes;
  if (BoxLetterBytes(ctx, attach.header, attach.text, bytes) != 0) return LetterState::kNotPacked;
  const auto found = held->second.find(bytes);
  if (found == held->second.end()) return LetterState::kNotPacked;
  held->second.erase(found);
  return LetterState::kPacked;
}

// 0 when the takeover's list, packet and base, and the directories of its names, are on disk.
int FlushTakeover(RunContext& ctx, const Takeover& t) {
  int error = 0;
  const BoxPaths paths = TakeoverPaths(ctx, t);
  for (const std::string& file : {paths.list, paths.packet, t.base}) {
    if (error == 0) error = SyncPath(ctx, file);
  }
  std::set<std::string> directories{t.box, DirectoryPart(t.base), ctx.settings.TMP};
  if (paths.flow) directories.insert(DirectoryPart(paths.list));
  for (const TakeoverStep& step : t.steps) directories.insert(DirectoryPart(step.target));
  for (const std::string& directory : directories) {
    if (error != 0) break;
    error = SyncDirectory(ctx, directory);
    if (error == dos_error::kPathNotFound || dos_error::IsMissingFile(error)) error = 0;
  }
  return error;
}

// The message of a takeover, read once: whether it stands as the record names it, and whether
// the stopped group packed its letter.
struct NotedMessage {
  bool read = false;
  FileSeen seen = FileSeen::kUnknown;
  bool ours = false;  // the message the record names, not a new one under its number
  Attach attach;
  LetterState letter = LetterState::kUnknown;
};

void ReadNotedMessage(RunContext& ctx, const Takeover& t, NotedLetters& noted, NotedMessage& m) {
  if (m.read) return;
  m.read = true;
  m.seen = LookForFile(ctx, t.message);
  if (m.seen != FileSeen::kThere) return;
  m.attach.message = t.message;
  if (!ReadAttachMessage(ctx, m.attach)) {
    m.seen = FileSeen::kUnknown;
    return;
  }
  // A new message under a number set free meanwhile is not this one: the scan offers it.
  std::string names = ToUpper(m.attach.header.subject);
  SqueezeBlanks(names);
  m.ours = names == t.names && m.attach.header.Dest() == t.dest;
  if (!m.ours) return;
  m.attach.dest = t.dest;
  m.attach.paths = TakeoverPaths(ctx, t);
  m.letter = NotedLetter(ctx, noted, m.attach);
}

// A step whose file is still at its source and not at its target: not begun, or taken back by a
// power cut.
bool Undone(RunContext& ctx, const TakeoverStep& step) {
  return LookForFile(ctx, step.target) == FileSeen::kGone &&
         LookForFile(ctx, step.source) == FileSeen::kThere;
}

// Carries out what a record says, as far as its files got; true when the record may go.
bool FinishTakeover(RunContext& ctx, const Takeover& t, NotedLetters& noted, RunFiles* files) {
  Host& host = ctx.host;
  NodeWork once(ctx, WorkMemory::kNone, files);
  // A power cut may have taken back the box made for the takeover, with what it held.
  const BoxPaths paths = TakeoverPaths(ctx, t);
  if (once.MakeDirectory(paths.box) != 0 || once.MakeDirectory(paths.work) != 0) {
    return false;
  }
  for (const std::string& directory : paths.listDirectories) {
    if (once.MakeDirectory(directory) != 0) return false;
  }
  std::vector<StepState> states;
  std::vector<bool> undone;
  bool redoable = !t.steps.empty() && t.steps.size() == SplitAtBlanks(t.names).size();
  bool anyUndone = false;
  for (const TakeoverStep& step : t.steps) {
    states.push_back(StateOf(ctx, step));
    undone.push_back(states.back() == StepState::kNotDone && Undone(ctx, step));
    anyUndone = anyUndone || undone.back();
    redoable = redoable && (undone.back() || states.back() == StepState::kDone ||
                            states.back() == StepState::kSourceLeft);
  }
  NotedMessage message;
  // Files a power cut took back from a group that had packed the letter: the takeover is done
  // again here, as the scan would pack the letter once more.
  if (redoable && anyUndone) {
    ReadNotedMessage(ctx, t, noted, message);
    if (message.ours && message.letter == LetterState::kPacked) {
      for (size_t i = 0; i < t.steps.size(); ++i) {
        if (!undone[i]) continue;
        const TakeoverStep& step = t.steps[i];
        const int16_t result = step.move ? FILEMOVE(ctx, step.source, step.target)
                                         : FCOPY(ctx, step.source, DirectoryPart(step.target));
        if (result != kFileDone) return false;
        states[i] = StepState::kDone;
      }
    }
  }
  OpenFile base(host, t.base, OpenMode::kReadWriteCreate);
  if (!base.IsOpen()) return false;
  AttachBaseIndex index;
  if (!index.Load(ctx, base.handle())) {
    base.Close();
    return false;
  }
  bool allThere = !t.steps.empty();
  bool sound = true;
  for (size_t i = 0; i < t.steps.size(); ++i) {
    const TakeoverStep& step = t.steps[i];
    const StepState state = states[i];
    if (state == StepState::kDone || state == StepState::kSourceLeft) {
      if (!ListAndRecord(ctx, t, base.handle(), index, step)) {
        sound = false;
      } else if (state == StepState::kSourceLeft && host.Delete(step.source) != 0) {
        sound = false;
      }
      continue;
    }
    allThere = false;
    if (state == StepState::kUnknown) sound = false;
    if (state == StepState::kCopyLeft && host.Delete(step.target) != 0) sound = false;
  }
  base.Close();
  if (!sound) return false;
  // Names attached in place need no step; such a message is left for the scan to offer.
  if (!allThere || t.steps.size() != SplitAtBlanks(t.names).size()) return true;
  ReadNotedMessage(ctx, t, noted, message);
  if (message.seen == FileSeen::kUnknown) return false;
  if (message.seen == FileSeen::kGone) {
    return CreateRepackFlag(ctx, t.dest);
  }
  if (!message.ours) return true;
  switch (message.letter) {
    case LetterState::kUnknown:
      return false;
    case LetterState::kNotPacked:
      if (!PackAttachLetter(ctx, message.attach, once)) return false;
      break;
    case LetterState::kPacked:
      // Packed before the stop: its packet's line may be all that is missing.
      if (paths.ListsPacket() && !ToBeSentList(ctx, paths).PutPacketLine().ok()) return false;
      break;
  }
  // The message goes only once what stands for it is on disk.
  if (const int error = FlushTakeover(ctx, t); error != 0) {
    LogLine(ctx,
            StringPrintf("Can't flush the takeover of %s! Error %d\r\n", t.message.c_str(), error));
    return false;
  }
  const int32_t killedBefore = ctx.counters.messagesKilled;
  const bool gone = DeleteAttachMessage(ctx, message.attach);
  // Taken over here, the message is no longer there for the walk to count: it counts now.
  if (ctx.counters.messagesKilled != killedBefore) ++ctx.counters.messagesTotal;
  return CreateRepackFlag(ctx, t.dest) && gone;
}

// Carries out each takeover of one record; true when the record may go.
bool FinishRecord(RunContext& ctx, const std::string& path, const std::vector<Takeover>& takeovers,
                  NotedLetters& noted, RunFiles* files) {
  bool allGone = true;
  for (const Takeover& takeover : takeovers) {
    if (LockStation(ctx, takeover.dest) != StationLock::kLocked) {
      // The mailer is working with the node: its box is left alone until a later run.
      allGone = false;
      continue;
    }
    if (!FinishTakeover(ctx, takeover, noted, files)) {
      LogLine(ctx,
              "Can't finish the takeover of " + takeover.message + "; " + path + " is kept\r\n");
      allGone = false;
    }
    UnlockStation(ctx, takeover.dest);
  }
  if (!allGone) return false;
  // The messages' deletions and the repack flags on disk before the record that would make
  // them again goes.
  std::set<std::string> directories{ctx.settings.NETMAIL};
  for (const Takeover& t : takeovers) {
    directories.insert(DirectoryPart(RepackFlagPath(ctx.settings.PACKETS, t.dest)));
  }
  for (const std::string& directory : directories) {
    const int error = SyncDirectory(ctx, directory);
    if (error != 0 && error != dos_error::kPathNotFound && !dos_error::IsMissingFile(error)) {
      LogLine(ctx, StringPrintf("Can't flush %s! Error %d\r\n", directory.c_str(), error));
      return false;
    }
  }
  return true;
}

}  // namespace

void FinishTakeovers(RunContext& ctx, std::set<std::string>* unfinished, RunFiles* files) {
  Host& host = ctx.host;
  const std::string tmp = WithBackslash(ctx.settings.TMP);
  DirectorySearch search(host, TakeoverRecordMask(tmp), kAttrNormal);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  while (status == 0) {
    const std::string path = tmp + entry.name;
    std::string bytes;
    NotedLetters noted;
    if (!ReadRecordFile(ctx, path, bytes)) {
      LogLine(ctx, StringPrintf("Can't read %s! Error %d\r\n", path.c_str(), host.LastError()));
    } else if (const std::vector<Takeover> takeovers = DecodeTakeovers(bytes, &noted.marks);
               takeovers.empty() || FinishRecord(ctx, path, takeovers, noted, files)) {
      host.Delete(path);
    } else if (unfinished != nullptr) {
      for (const Takeover& t : takeovers) unfinished->insert(ToUpper(t.message));
    }
    status = search.Next();
  }
}

}  // namespace zelt
