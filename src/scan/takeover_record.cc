#include "scan/takeover_record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "config/config_file.h"
#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/text.h"
#include "platform/block_reader.h"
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
#include "store/tobesent_list.h"

namespace zelt {

namespace {

constexpr char kHeadMark = 'T';
constexpr char kMoveMark = 'M';
constexpr char kCopyMark = 'C';
constexpr char kPacketMark = 'P';
// Names a group's record may take when its messages' own are taken.
constexpr int kSpareNames = 16;

// Fields hold no tab and no line end, so a field can never be read as two.
bool Plain(const std::string& field) {
  for (const char c : field) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::string HeadLine(const Takeover& t) {
  std::string line(1, kHeadMark);
  for (const std::string& field :
       {t.message, t.box, t.base, std::string(t.ownBox ? "1" : "0"),
        std::string(t.arcmail ? "1" : "0"), FormatAddress(t.dest, true), t.names}) {
    line += '\t' + field;
  }
  return line + "\r\n";
}

std::string StepLine(const TakeoverStep& step) {
  std::string line(1, step.move ? kMoveMark : kCopyMark);
  for (const std::string& field :
       {step.source, step.target, step.entry, std::string(step.fresh ? "1" : "0")}) {
    line += '\t' + field;
  }
  return line + "\r\n";
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

}  // namespace

bool ReadRecordFile(RunContext& ctx, const std::string& path, std::string& bytes) {
  Host& host = ctx.host;
  OpenFile file(host, path, OpenMode::kReadShared);
  if (!file.IsOpen()) return false;
  bytes.clear();
  BlockReader in(host, file.handle(), 4096);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    bytes.append(block);
  }
  file.Close();
  return !in.failed();
}

namespace {

// Lists and records one step whose file reached its target; false when either failed. A step
// whose entry the base holds live is done already (the record is made after the line), or is
// another message's attach: listed again it would go out twice, re-dated its keep time would
// start anew.
bool ListAndRecord(RunContext& ctx, const Takeover& t, int base, AttachBaseIndex& index,
                   const TakeoverStep& step) {
  bool recorded = false;
  index.Place(step.entry, recorded);
  if (recorded) return true;
  if (!ToBeSentList(ctx, t.box)
           .Put(step.entry, t.arcmail ? PutMode::kArcmail : PutMode::kFile)
           .ok()) {
    return false;
  }
  const AttachPut put = AttachBase(ctx, base, {&index}).Put(step.entry, t.arcmail ? 1 : 0);
  return put == AttachPut::kNewRecord || put == AttachPut::kRefreshed;
}

// kCopyLeft: a move across drives that stopped between its copy and the erasing of its
// source; the copy is to be taken back. kSourceLeft: a rename whose old name a power cut
// brought back beside the new one; the old name is to go.
enum class StepState { kDone, kNotDone, kCopyLeft, kSourceLeft, kUnknown };

// Whether the step's file reached its target. A copy is renamed into place only when whole,
// so a copy there under a name that was free is complete.
StepState StateOf(RunContext& ctx, const TakeoverStep& step) {
  const FileSeen source = LookForFile(ctx, step.source);
  const FileSeen target = LookForFile(ctx, step.target);
  if (source == FileSeen::kUnknown || target == FileSeen::kUnknown) return StepState::kUnknown;
  if (target == FileSeen::kGone) return StepState::kNotDone;
  if (!step.move || source == FileSeen::kGone) {
    return step.fresh || step.move ? StepState::kDone : StepState::kNotDone;
  }
  // Both there: an old file under the target's name, or a new one under the source's.
  if (!step.fresh) return StepState::kNotDone;
  const std::optional<bool> same = SameBytes(ctx.host, step.source, step.target);
  if (!same) return StepState::kUnknown;
  if (!*same) return StepState::kDone;
  return SameDrive(step.source, step.target) ? StepState::kSourceLeft : StepState::kCopyLeft;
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
  const std::string packet = ToUpper(BoxPacketPath(attach.paths.box));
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
  for (const std::string& file : {ListPath(t.box), BoxPacketPath(t.box), t.base}) {
    if (error == 0) error = SyncPath(ctx, file);
  }
  std::set<std::string> directories{t.box, DirectoryPart(t.base), ctx.settings.TMP};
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
  m.attach.paths.box = t.box;
  m.attach.paths.ownBox = t.ownBox;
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
  const BoxPaths paths = t.ownBox ? OwnBoxPaths(t.box) : BoxPathsAt(t.box);
  if (once.MakeDirectory(paths.box) != 0 || once.MakeDirectory(paths.work) != 0) {
    return false;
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
      if (!t.ownBox && !ToBeSentList(ctx, t.box).PutPacketLine().ok()) return false;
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

}  // namespace

std::string EncodeTakeover(const Takeover& takeover) {
  std::string bytes = HeadLine(takeover);
  for (const TakeoverStep& step : takeover.steps) bytes += StepLine(step);
  return bytes;
}

bool operator==(const TakeoverStep& a, const TakeoverStep& b) {
  return a.move == b.move && a.source == b.source && a.target == b.target && a.entry == b.entry &&
         a.fresh == b.fresh;
}

std::vector<Takeover> DecodeTakeovers(const std::string& bytes, PacketMarks* marks) {
  std::vector<Takeover> takeovers;
  Takeover* current = nullptr;
  size_t from = 0;
  for (size_t end; (end = bytes.find("\r\n", from)) != std::string::npos; from = end + 2) {
    const std::vector<std::string> f = Fields(bytes.substr(from, end - from));
    if (f.size() == 8 && f[0] == std::string(1, kHeadMark)) {
      Takeover t;
      t.message = f[1];
      t.box = f[2];
      t.base = f[3];
      t.ownBox = f[4] == "1";
      t.arcmail = f[5] == "1";
      t.dest = ParseAddress(f[6]);
      t.names = f[7];
      current = nullptr;
      for (Takeover& earlier : takeovers) {
        if (earlier.message == t.message && HeadLine(earlier) == HeadLine(t)) current = &earlier;
      }
      if (current == nullptr) current = &takeovers.emplace_back(std::move(t));
    } else if (f.size() == 3 && f[0] == std::string(1, kPacketMark) && !f[2].empty() &&
               f[2].size() <= 18 && f[2].find_first_not_of("0123456789") == std::string::npos) {
      if (marks != nullptr) (*marks)[f[1]] = std::stoll(f[2]);
    } else if (current != nullptr && f.size() == 5 &&
               (f[0] == std::string(1, kMoveMark) || f[0] == std::string(1, kCopyMark))) {
      current->steps.push_back({f[0][0] == kMoveMark, f[1], f[2], f[3], f[4] == "1"});
    } else {
      // Steps are noted one after another: nothing after a broken line was begun.
      break;
    }
  }
  return takeovers;
}

bool DecodeTakeover(const std::string& bytes, Takeover& takeover) {
  std::vector<Takeover> all = DecodeTakeovers(bytes);
  takeover = all.empty() ? Takeover{} : std::move(all.front());
  return !all.empty();
}

TakeoverNote::~TakeoverNote() {
  if (handle_ >= 0) ctx_.host.Close(handle_);
}

std::string EncodePacketMarks(const PacketMarks& marks) {
  std::string bytes;
  for (const auto& [packet, mark] : marks) {
    if (!Plain(packet)) continue;
    bytes += std::string(1, kPacketMark) + '\t' + packet + '\t' + std::to_string(mark) + "\r\n";
  }
  return bytes;
}

bool TakeoverNote::Write(const std::vector<Takeover>& planned, const PacketMarks& marks) {
  Host& host = ctx_.host;
  // The marks first: a record cut short holds no head without them.
  std::string bytes = EncodePacketMarks(marks);
  for (const Takeover& t : planned) {
    bool plain = Plain(t.message) && Plain(t.box) && Plain(t.base) && Plain(t.names);
    for (const TakeoverStep& step : t.steps) {
      plain = plain && Plain(step.source) && Plain(step.target) && Plain(step.entry);
    }
    if (!plain) {
      LogLine(ctx_, "Can't note a name with a control character: " + t.names + "\r\n");
      return false;
    }
    bytes += EncodeTakeover(t);
  }
  // A record of another run is never written over: the next message's name is tried, and
  // when every one is taken, names of the group's own.
  std::vector<std::string> names;
  for (const Takeover& t : planned)
    names.push_back(TakeoverRecordPath(ctx_.settings.TMP, t.message));
  for (int n = 1; n <= kSpareNames; ++n) {
    names.push_back(SpareTakeoverRecordPath(ctx_.settings.TMP, n));
  }
  for (const std::string& name : names) {
    path_ = name;
    handle_ = host.Open(path_, OpenMode::kCreateExclusive);
    if (handle_ >= 0 || host.LastError() != dos_error::kFileExists) break;
  }
  bool done =
      handle_ >= 0 && host.Write(handle_, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                          static_cast<int32_t>(bytes.size());
  // The plan on disk, name and all, before the first step it describes is done.
  done = done && SyncFile(ctx_, handle_) == 0 && SyncDirectory(ctx_, ctx_.settings.TMP) == 0;
  if (!done) {
    LogLine(ctx_, StringPrintf("Can't write %s! Error %d\r\n", path_.c_str(), host.LastError()));
    if (handle_ >= 0) {
      host.Close(handle_);
      handle_ = -1;
      host.Delete(path_);
    }
  }
  return done;
}

bool TakeoverNote::Append(const Takeover& head, const TakeoverStep& step) {
  Host& host = ctx_.host;
  if (!Plain(step.source) || !Plain(step.target) || !Plain(step.entry)) {
    LogLine(ctx_, "Can't note a name with a control character: " + step.source + "\r\n");
    return false;
  }
  const std::string bytes = HeadLine(head) + StepLine(step);
  bool done = handle_ >= 0 && host.Seek(handle_, 0, SeekFrom::kEnd) >= 0 &&
              host.Write(handle_, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                  static_cast<int32_t>(bytes.size());
  done = done && SyncFile(ctx_, handle_) == 0;
  if (!done) {
    LogLine(ctx_, StringPrintf("Can't write %s! Error %d\r\n", path_.c_str(), host.LastError()));
    // What follows a failed write is not to be trusted to stand behind it.
    if (handle_ >= 0) host.Close(handle_);
    handle_ = -1;
  }
  return done;
}

void TakeoverNote::Remove() {
  if (handle_ >= 0) ctx_.host.Close(handle_);
  handle_ = -1;
  if (!path_.empty()) ctx_.host.Delete(path_);
  path_.clear();
}

TakeoverRecord::TakeoverRecord(RunContext& ctx, Takeover head)
    : ctx_(ctx),
      takeover_(std::move(head)),
      path_(TakeoverRecordPath(ctx.settings.TMP, takeover_.message)) {
  takeover_.steps.clear();
}

TakeoverRecord::TakeoverRecord(RunContext& ctx, Takeover head, TakeoverNote& note,
                               std::vector<TakeoverStep> planned)
    : ctx_(ctx),
      mode_(Mode::kGrouped),
      takeover_(std::move(head)),
      note_(&note),
      planned_(std::move(planned)) {
  takeover_.steps.clear();
}

TakeoverRecord::TakeoverRecord(RunContext& ctx, Takeover head, PlanOnly)
    : ctx_(ctx), mode_(Mode::kPlanning), takeover_(std::move(head)) {
  takeover_.steps.clear();
}

bool TakeoverRecord::Note(const TakeoverStep& step) {
  if (mode_ == Mode::kPlanning) {
    takeover_.steps.push_back(step);
    return true;
  }
  if (mode_ == Mode::kGrouped) {
    // Planned steps are on disk already; one that differs (a file came or went since the plan)
    // is written before it is done.
    const bool planned = next_ < planned_.size() && planned_[next_] == step;
    if (planned) ++next_;
    if (!planned && !note_->Append(takeover_, step)) return false;
    takeover_.steps.push_back(step);
    return true;
  }
  Host& host = ctx_.host;
  const Takeover& t = takeover_;
  bool plain = Plain(step.source) && Plain(step.target) && Plain(step.entry);
  if (!written_) {
    plain = plain && Plain(t.message) && Plain(t.box) && Plain(t.base) && Plain(t.names);
  }
  if (!plain) {
    LogLine(ctx_, "Can't note a name with a control character: " + step.source + "\r\n");
    return false;
  }
  // The first step creates the record, so a record of another run is never written over.
  const std::string bytes = (written_ ? "" : HeadLine(t)) + StepLine(step);
  if (handle_ < 0) {
    handle_ = host.Open(path_, written_ ? OpenMode::kReadWrite : OpenMode::kCreateExclusive);
    if (handle_ >= 0 && written_ && host.Seek(handle_, 0, SeekFrom::kEnd) < 0) {
      host.Close(handle_);
      handle_ = -1;
    }
  }
  bool done =
      handle_ >= 0 && host.Write(handle_, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                          static_cast<int32_t>(bytes.size());
  // The note on disk before the step it describes: the next run relies on it to list a file
  // that the step moved, as the message may be gone by then.
  if (done) done = SyncFile(ctx_, handle_) == 0;
  if (!done && handle_ >= 0) {
    // What follows a failed write is not to be trusted to stand behind it.
    host.Close(handle_);
    handle_ = -1;
  }
  if (!done) {
    LogLine(ctx_, StringPrintf("Can't write %s! Error %d\r\n", path_.c_str(), host.LastError()));
    return false;
  }
  written_ = true;
  takeover_.steps.push_back(step);
  return true;
}

TakeoverRecord::~TakeoverRecord() {
  if (handle_ >= 0) ctx_.host.Close(handle_);
}

void TakeoverRecord::Finished() {
  done_ = true;
  if (mode_ != Mode::kOwn) return;
  if (handle_ >= 0) ctx_.host.Close(handle_);
  handle_ = -1;
  if (written_) ctx_.host.Delete(path_);
  written_ = false;
}

void TakeoverRecord::Stopped() {
  for (const TakeoverStep& step : takeover_.steps) {
    if (StateOf(ctx_, step) != StepState::kNotDone) return;
  }
  Finished();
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
