#include "commands/move.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "commands/move_note.h"
#include "commands/view.h"
#include "config/node_table.h"
#include "config/robot_attach.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/host_paths.h"
#include "platform/open_file.h"
#include "run/console.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/box_packet.h"
#include "store/file_ops.h"
#include "store/message_file.h"
#include "store/node_paths.h"
#include "store/packet_file.h"
#include "store/run_files.h"
#include "store/station_online.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

constexpr int32_t kCopyBlock = 32768;
// A file up to this much larger than the reported free space is still tried.
constexpr uint64_t kSpaceSlack = 10000;
// What an unknown free space counts as.
constexpr uint64_t kUnknownFreeSpace = 0xFFFFFFFFu;
// The status of an attached file that the target already holds under its name.
constexpr int kTargetTaken = dos_error::kFileExists;

// True when directory holds another file under source's name that a copy or move would
// replace: not the source itself, and not a file of the same date, time and size.
bool TargetTaken(RunContext& ctx, const std::string& source, const std::string& directory) {
  Host& host = ctx.host;
  const std::string destination = directory + FileNamePart(source);
  if (!FileExists(ctx, destination) || host.SameFile(source, destination)) return false;
  // Equal bytes: the copy of a run that stopped before it could finish this attach.
  return !SameStamp(host, source, destination) &&
         !SameBytes(host, source, destination).value_or(false);
}

void ReportTargetTaken(RunContext& ctx, const std::string& destination) {
  ctx.host.Console("Target file " + destination + " exists - not replaced\n");
  LogLine(ctx, "Target file " + destination + " exists - not replaced!\r\n");
}

// Copies count bytes from the current position of from to that of to; false on failure.
bool CopyBytes(Host& host, int from, int to, int64_t count) {
  BlockReader in(host, from, kCopyBlock);
  while (count > 0) {
    int32_t want = count < kCopyBlock ? static_cast<int32_t>(count) : kCopyBlock;
    const std::string_view block = in.NextBlock(static_cast<size_t>(want));
    if (block.empty()) return false;
    const auto got = static_cast<int32_t>(block.size());
    if (host.Write(to, block.data(), got) != got) return false;
    count -= got;
  }
  return true;
}

// The messages of source put behind those of target, built beside target and renamed over
// it so that target is whole at every moment; noted before the target changes.
bool JoinPackets(RunContext& ctx, const std::string& source, const std::string& target,
                 const std::string& notePath, bool& noted) {
  Host& host = ctx.host;
  const int64_t header = static_cast<int64_t>(kPacketHeaderSize);
  const std::string scratch = JoinScratchPath(target);

  OpenFile from(host, source, OpenMode::kReadShared);
  if (!from.IsOpen()) return false;
  OpenFile into(host, target, OpenMode::kReadShared);
  if (!into.IsOpen()) {
    from.Close();
    return false;
  }
  // Only whole messages are joined: a tail that a crash cut off would swallow what follows.
  const PacketWalk targetWalk = WalkPacket(host, into.handle());
  const PacketWalk sourceWalk = WalkPacket(host, from.handle());
  bool ok = !targetWalk.readFailed && !sourceWalk.readFailed && sourceWalk.wholeHeader;
  // Without a header of its own the target holds no message: the source takes its place.
  const bool targetIsPacket = targetWalk.wholeHeader;
  const int64_t keep = targetIsPacket ? targetWalk.wholeEnd : 0;
  const int64_t payloadFrom = targetIsPacket ? header : 0;
  const int64_t payload = ok ? sourceWalk.wholeEnd - payloadFrom : 0;
  MoveNote note;
  note.target = target;
  note.keep = targetIsPacket ? keep : -1;
  note.payload = payload;
  note.sources = {source};
  noted = ok && WriteMoveNote(ctx, notePath, note);
  ok = noted;

  OpenFile out(host, -1);
  if (ok && (host.Delete(scratch) == 0 || dos_error::IsMissingFile(host.LastError()))) {
    out = OpenFile(host, scratch, OpenMode::kCreateExclusive);
  }
  const bool made = out.IsOpen();
  ok = ok && made;
  ok = ok && host.Seek(into.handle(), 0, SeekFrom::kStart) == 0 &&
       CopyBytes(host, into.handle(), out.handle(), keep);
  ok = ok && host.Seek(from.handle(), payloadFrom, SeekFrom::kStart) == payloadFrom &&
       CopyBytes(host, from.handle(), out.handle(), payload);
  if (ok) {
    const uint8_t marker[2] = {0, 0};
    ok = host.Write(out.handle(), marker, 2) == 2;
  }
  // On disk before it is renamed over the target and before the source goes.
  ok = ok && SyncFile(ctx, out.handle()) == 0;
  from.Close();
  into.Close();
  if (made && out.Close() != 0) ok = false;
  ok = ok && host.Rename(scratch, target) == 0;
  if (!ok && made) host.Delete(scratch);
  return ok;
}

// Drops the lines naming the packets that left the box; the list goes when nothing else is
// left in it, and stays with the entries that were never recorded in the base.
void RetireList(RunContext& ctx, const BoxPaths& box, const std::vector<std::string>& gone) {
  ListCut cut;
  cut.keep = [&](const ToBeSentLine& line) -> std::optional<std::string> {
    if (line.entry.empty()) return std::nullopt;
    std::string path = line.entry[0] == '^' ? line.entry.substr(1) : line.entry;
    for (const std::string& packet : gone) {
      if (path == ToUpper(packet)) return std::nullopt;
    }
    return line.text;
  };
  // A list that cannot be deleted stays: nothing more is told of it.
  cut.gone = [](int) { return true; };
  const ListCutDone done = ToBeSentList(ctx, box).CutLines(cut);
  if (done.result != ListCutResult::kDone || done.kept == 0) return;
  ctx.host.Console(
      StringPrintf("%zu entries not in attach base stay in %s\n", done.kept, box.list.c_str()));
  LogLine(ctx,
          std::to_string(done.kept) + " entries not in attach base stay in " + box.list + "\r\n");
}

// The packets of a box into the target, then the box's list; with sharing, the packets of
// another box that the same list names go too.
void EmptyBox(RunContext& ctx, const BoxPaths& box, const std::string& target,
              const std::string& notePath, const BoxPaths* sharing = nullptr) {
  std::vector<std::string> packets{box.packet, KillReportOf(box)};
  if (sharing != nullptr) {
    packets.push_back(sharing->packet);
    packets.push_back(KillReportOf(*sharing));
  }
  std::vector<std::string> gone;
  for (const std::string& packet : packets) {
    // A packet that could not be looked for keeps its line.
    if (const FileSeen seen = LookForFile(ctx, packet); seen != FileSeen::kThere) {
      if (seen == FileSeen::kGone) gone.push_back(packet);
      continue;
    }
    // The line goes first, on disk, so that the list never names a packet that left the box.
    // A packet leaving the box is no attach killed.
    const std::string entry = "^" + ToUpper(packet);
    ToBeSentList list(ctx, box);
    const std::optional<std::map<std::string, int32_t>> removed = list.Cut({entry}).removed;
    if (!removed) {
      list.ReportKept(entry);
      continue;
    }
    if (MovePacket(ctx, packet, target, notePath)) {
      gone.push_back(packet);
    } else if (!removed->empty()) {
      const bool own = packet == box.packet || (sharing != nullptr && packet == sharing->packet);
      list.Put(entry, own ? PutMode::kPacket : PutMode::kFile);
    }
  }
  RetireList(ctx, box, gone);
}

struct MoveRun {
  RunContext& ctx;
  std::string target;
  std::string note;  // where a step that grows a packet in the target is noted
  bool allMoved = true;
  int32_t moved = 0;
  RunFiles files = {};  // what the run knows of the packets it appended to
};

// An attach whose file reached the target (or stood there already); its line, its box file
// and its record go once that is on disk.
struct HandedOver {
  int64_t offset = 0;
  AttachRecord record;
  std::string source;
  std::string destination;
  bool copiedNow = false;  // the copy was made by this run: it goes again if the line stays
  bool deleteSource = false;
  bool freeRecord = true;
};

// The handed-over attaches leave the box, each step on disk before the next relies on it: the
// copies' names before the lines go, the new list before the box files go, their deletion
// before the records go. One flush per directory for the whole base, never per attach.
void FinishHandOver(MoveRun& run, int base, ToBeSentList& list, std::vector<HandedOver>& handed) {
  RunContext& ctx = run.ctx;
  Host& host = ctx.host;
  if (handed.empty()) return;
  auto dropCopies = [&] {
    for (const HandedOver& h : handed) {
      if (h.copiedNow) host.Delete(h.destination);
    }
    run.allMoved = false;
  };
  if (const int error = SyncDirectory(ctx, run.target); error != 0) {
    LogLine(ctx, StringPrintf("Can't flush %s, error %d\r\n", run.target.c_str(), error));
    dropCopies();
    return;
  }
  std::set<std::string> entries;
  for (const HandedOver& h : handed) entries.insert(h.record.Entry());
  const EntriesCut cut = list.Cut(entries);
  const bool inPlace = cut.inPlace;
  std::optional<std::map<std::string, int32_t>> removed = cut.removed;
  if (!removed) {
    // Unlisted but not surely on disk: every file stays where it is, copy and box file alike,
    // and the records wait for the next run.
    if (inPlace) {
      run.allMoved = false;
      return;
    }
    // Still listed: the files stay where the list names them, and the copies go again.
    for (const HandedOver& h : handed) list.ReportKept(h.record.Entry());
    dropCopies();
    return;
  }
  for (const auto& [entry, lines] : *removed) ctx.counters.attachesKilled += lines;
  // Unlisted but still recorded: the next run finds the copy and deletes the box file.
  std::set<std::string> touched;
  for (HandedOver& h : handed) {
    if (!h.deleteSource) continue;
    if (host.Delete(h.source) == 0) {
      touched.insert(ToUpper(DirectoryPart(h.source)));
    } else if (!dos_error::IsMissingFile(host.LastError())) {
      ReportFileNotDeleted(ctx, h.source);
      h.freeRecord = false;
      run.allMoved = false;
    }
  }
  // A record freed on disk before its file's deletion would leave the file named by nothing.
  bool freed = false;
  std::set<std::string> unflushed;
  for (const std::string& directory : touched) {
    if (SyncDirectory(ctx, directory) != 0) unflushed.insert(directory);
  }
  for (HandedOver& h : handed) {
    if (h.deleteSource && unflushed.count(ToUpper(DirectoryPart(h.source))) > 0) {
      h.freeRecord = false;
      run.allMoved = false;
    }
    if (!h.freeRecord) continue;
    if (AttachBase(ctx, base).Free(h.offset, h.record)) freed = true;
    ++run.moved;
  }
  // The freed records on disk before the run reports them moved; one that a power cut brings
  // back anyway names a file gone from the box, and the next run finishes it.
  if (freed) SyncFile(ctx, base);
}

void MoveRecords(MoveRun& run, int base, ToBeSentList& list) {
  RunContext& ctx = run.ctx;
  Host& host = ctx.host;
  AttachRecordReader reader(ctx, base);
  AttachRecord record;
  int64_t offset = 0;
  std::vector<HandedOver> handed;
  while (reader.Next(record, offset)) {
    if (!record.Live()) continue;
    const std::string entry = record.Entry();
    host.Console("Processing file " + entry + "\n");
    LogLine(ctx, ShownEntryName(entry) + "\r\n");
    bool own = entry[0] == '^';
    std::string source = own ? entry.substr(1) : entry;
    source = source.substr(0, source.find(' '));
    const std::string destination = run.target + FileNamePart(source);
    int32_t size = EntryFileSize(ctx, entry);
    // A run stopped after this file was moved: its line and record are finished now.
    bool movedBefore = size == -1 && own && FileExists(ctx, destination);
    auto notFound = [&] {
      LogLine(ctx, "File not found!\r\n");
      host.Console("File not found\n");
      run.allMoved = false;
    };
    if (size == -1 && !movedBefore) {
      notFound();
      continue;
    }
    int16_t result = kFileDone;
    bool stoodThere = false;
    bool sameFile = false;
    if (!movedBefore) {
      int drive = DriveOfPath(host, run.target);
      int64_t reported = host.FreeSpace(drive);
      uint64_t space = reported < 0 ? kUnknownFreeSpace : static_cast<uint64_t>(reported);
      if (space + kSpaceSlack < static_cast<uint64_t>(static_cast<uint32_t>(size))) {
        LogLine(ctx, "No disk space!\r\n");
        host.Console("No enough space on disk\n");
        run.allMoved = false;
        continue;
      }
      if (TargetTaken(ctx, source, run.target)) {
        ReportTargetTaken(ctx, destination);
        run.allMoved = false;
        continue;
      }
      stoodThere = FileExists(ctx, destination);
      // Already where it is to go (the target is its own directory, by any spelling): it is
      // handed over as it stands, and must not be deleted as the source.
      if (stoodThere) {
        const std::optional<bool> one = OneFile(host, source, destination);
        // Not known to be two files: copying it and deleting the source could lose the only one.
        if (!one) result = static_cast<int16_t>(-(kCopyFailure + host.LastError()));
        sameFile = one.value_or(false);
      }
      // A box's own file is copied, not moved: until its line is out, the list names it.
      if (!sameFile && result == kFileDone) result = FCOPY(ctx, source, run.target);
    }
    if (result == kFileMissing) {
      // Gone since its size was taken: nothing reached the target.
      notFound();
      continue;
    }
    if (result >= 0) {
      HandedOver h;
      h.offset = offset;
      h.record = record;
      h.source = source;
      h.destination = destination;
      h.copiedNow = !stoodThere && !movedBefore;
      h.deleteSource = own && !movedBefore && !sameFile;
      handed.push_back(std::move(h));
      continue;
    }
    int code = -result;
    const char* stage = code > kMoveFailure    ? " while moving "
                        : code > kEraseFailure ? " while erasing "
                        : code > kCopyFailure  ? " while copying "
                                               : "";
    host.Console("Can't process file " + entry + "\n");
    host.Console(std::string("Zelt file processor error ") + stage +
                 StringPrintf("%u\n", static_cast<unsigned>(code & 0xFF)));
    run.allMoved = false;
  }
  FinishHandOver(run, base, list, handed);
}

// One base and its list; false when the base could not be opened.
bool MovePass(MoveRun& run, bool hold, const BoxPaths& box, const std::string& basePath) {
  RunContext& ctx = run.ctx;
  Host& host = ctx.host;
  const SectionBase opened = OpenSectionBase(ctx, basePath, hold, 0);
  if (opened.handle < 0) {
    // Its attaches are still waiting: the box must keep its packets and list.
    if (!opened.missing) run.allMoved = false;
    return false;
  }
  const int base = opened.handle;
  if (hold) {
    LogLine(ctx, "Processing follow files:\r\n");
  } else {
    LogLine(ctx, "Processing follow files:\r\n");
  }
  ToBeSentList list(ctx, box);
  MoveRecords(run, base, list);
  host.Close(base);
  return true;
}

bool IsNodeMessage(const RunContext& ctx, const MsgHeader& header, const FidoAddress& node) {
  return header.destNet == node.net && header.destNode == node.node &&
         header.destPoint == node.point && (ctx.settings.NOZONE || header.destZone == node.zone);
}

// The attached files of a message into the target: 0, or the first failure's status. The
// directories that files left are added to left.
int MoveAttachedFiles(MoveRun& run, const MsgHeader& header, const MsgFlags& flags,
                      std::set<std::string>& left) {
  RunContext& ctx = run.ctx;
  const std::string& subject = header.subject;
  size_t at = 0;
  while (at < subject.size()) {
    size_t end = subject.find(' ', at);
    if (end == std::string::npos) end = subject.size();
    std::string name = subject.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    LogLine(ctx, "Processing file " + name + "\r\n");
    // Moved by a run that stopped before the message was dealt with.
    if (flags.kfs && !FileExists(ctx, name) && FileExists(ctx, run.target + FileNamePart(name))) {
      continue;
    }
    if (TargetTaken(ctx, name, run.target)) {
      ReportTargetTaken(ctx, run.target + FileNamePart(name));
      return kTargetTaken;
    }
    int16_t result = flags.kfs ? FMOVE(ctx, name, run.target) : FCOPY(ctx, name, run.target);
    if (result != kFileDone) return result;
    if (flags.kfs) left.insert(DirectoryPart(name));
  }
  return 0;
}

// The node's messages whose letters go into the target's netmail packet, and those that hand
// over only their files.
struct NodeMail {
  std::vector<std::string> done;     // every message dealt with
  std::vector<std::string> letters;  // of those, the ones with a letter
  std::set<std::string> left;        // directories attached files were moved from
};

NodeMail FindNodeMail(MoveRun& run, const FidoAddress& node, int16_t zoneOverride) {
  RunContext& ctx = run.ctx;
  Host& host = ctx.host;
  NodeMail mail;
  DirectorySearch search(host, MessageMask(ctx.settings.NETMAIL), kAttrNormal);
  FindEntry& found = search.Entry();
  int status = search.Status();
  for (; status == 0; status = search.Next()) {
    ++ctx.counters.messagesTotal;
    ConsoleProgress(host, "Checking message " + found.name + "          \r");
    const std::string path = ctx.settings.NETMAIL + found.name;
    MsgHeader header;
    MsgFlags flags;
    if (ReadMessage(ctx, path, header, flags, zoneOverride) != 0) continue;
    if (!IsNodeMessage(ctx, header, node)) continue;
    // The Sent of a ROBOT program's attach is -SCAN's mark of one left waiting.
    if (SentFromHere(ctx.settings, header) && !IsRobotAttach(ctx.settings, header)) continue;
    if ((header.attribute & kAttrFileAttached) != 0 &&
        MoveAttachedFiles(run, header, flags, mail.left) != 0) {
      continue;
    }
    // The letter exists only in the message: it is not deleted before the packet holds it.
    const std::optional<bool> body = LetterToKeep(ctx, path);
    if (!body) continue;
    if (*body) {
      LogLine(ctx, "Moving message " + found.name + "\r\n");
      mail.letters.push_back(path);
    }
    mail.done.push_back(path);
  }
  return mail;
}

// The letters into the target's netmail packet, noted first; false when one could not be
// put there (what the group put is taken back then).
bool PackLetters(MoveRun& run, const FidoAddress& node, const NodeMail& mail,
                 const std::string& packetPath, int16_t zoneOverride) {
  RunContext& ctx = run.ctx;
  const std::optional<int64_t> keep = PacketKeep(ctx, packetPath);
  if (!keep) return false;
  MoveNote note;
  note.kind = MoveNote::Kind::kNodeNetmail;
  note.target = packetPath;
  note.keep = *keep;
  note.node = node;
  note.sources = mail.done;
  if (!WriteMoveNote(ctx, run.note, note)) return false;
  for (const std::string& path : mail.letters) {
    if (AppendMessageToPacket(ctx, path, packetPath, zoneOverride,
                              PacketPassword(ctx.settings, node), &run.files) != 0) {
      SettleMoveNote(ctx, run.note);
      return false;
    }
  }
  return true;
}

void MoveNetmail(MoveRun& run, const FidoAddress& node) {
  RunContext& ctx = run.ctx;
  Host& host = ctx.host;
  LogLine(ctx, "Checking outbound netmail..\r\n");
  const int16_t zoneOverride = ZoneOverride(ctx.settings);
  const std::string packetPath = NetmailPacketPath(run.target);
  // The messages dealt with go together once what they handed over is on disk.
  const NodeMail mail = FindNodeMail(run, node, zoneOverride);
  if (mail.done.empty()) return;
  const bool packed = !mail.letters.empty();
  if (packed && !PackLetters(run, node, mail, packetPath, zoneOverride)) return;
  // The letters appended and the files' new names survive a power cut before the messages
  // that held them go: the packet, its name (a new one comes from TMP), and the names the
  // moved files left.
  int error = packed ? SyncPath(ctx, packetPath) : 0;
  if (error == 0) error = SyncDirectory(ctx, run.target);
  if (error == 0 && packed) error = SyncDirectory(ctx, ctx.settings.TMP);
  for (const std::string& directory : mail.left) {
    if (error == 0) error = SyncDirectory(ctx, directory);
  }
  if (error != 0) {
    LogLine(ctx, StringPrintf("Can't flush %s, error %d: the node's messages kept\r\n",
                              run.target.c_str(), error));
    if (packed) SettleMoveNote(ctx, run.note);
    return;
  }
  bool gone = true;
  for (const std::string& path : mail.done) {
    if (host.Delete(path) != 0 && !dos_error::IsMissingFile(host.LastError())) gone = false;
  }
  // Their deletion on disk before the note goes: a message back after a power cut would hand
  // its letter over once more. A message left is deleted by the next run, which finds the note.
  gone = SyncDirectory(ctx, ctx.settings.NETMAIL) == 0 && gone;
  if (packed && gone) DropMoveNote(ctx, run.note);
}

}  // namespace

bool MovePacket(RunContext& ctx, const std::string& source, const std::string& directory,
                const std::string& notePath) {
  // Could not look is not "not there": a packet taken for missing would be written over.
  const FileSeen sourceSeen = LookForFile(ctx, source);
  if (sourceSeen != FileSeen::kThere) return sourceSeen == FileSeen::kGone;
  const std::string target = WithBackslash(directory) + FileNamePart(source);
  const FileSeen targetSeen = LookForFile(ctx, target);
  if (targetSeen == FileSeen::kUnknown) return false;
  const bool there = targetSeen == FileSeen::kThere;
  const std::optional<bool> one = there ? OneFile(ctx.host, source, target) : false;
  // Not known to be two packets: joining them and deleting the source could lose the only one.
  if (!one) return false;
  if (there && *one) {
    int16_t result = FMOVE(ctx, source, directory);
    return result == kFileDone || result == kFileMissing;
  }
  const std::string sourceDirectory = DirectoryPart(source);
  bool stepped = false;
  bool noted = false;
  const char* why = "Can't join packet ";
  if (!there) {
    MoveNote note;
    note.target = target;
    note.sources = {source};
    noted = WriteMoveNote(ctx, notePath, note);
    const int16_t result = noted ? FMOVE(ctx, source, directory) : 0;
    stepped = result == kFileDone || result == kFileMissing;
    // Both names on disk: the packet in the target, and gone from the box.
    stepped =
        stepped && SyncDirectory(ctx, directory) == 0 && SyncDirectory(ctx, sourceDirectory) == 0;
    why = nullptr;
  } else if (JoinPackets(ctx, source, target, notePath, noted)) {
    // Deleted only behind a finished join whose name is on disk: the messages stand in the
    // target by then, whatever a power cut keeps.
    why = "Can't delete packet ";
    stepped = SyncDirectory(ctx, directory) == 0 && ctx.host.Delete(source) == 0 &&
              SyncDirectory(ctx, sourceDirectory) == 0;
  }
  if (!stepped && why != nullptr) {
    ctx.host.Console(std::string(why) + source + " (joining " + target + ")\n");
    LogLine(ctx, std::string(why) + source + " (joining " + target + ")\r\n");
  }
  // A step that stood is finished, one that did not is taken back; a note that cannot go
  // waits for the next run, which does the same.
  if (stepped) {
    DropMoveNote(ctx, notePath);
    return true;
  }
  if (!noted) return false;
  SettleMoveNote(ctx, notePath);
  return LookForFile(ctx, source) == FileSeen::kGone;
}

void MoveAttaches(RunContext& ctx, const FidoAddress& address, const std::string& path) {
  Host& host = ctx.host;
  MoveRun run{ctx, WithBackslash(path), MoveNotePath(ctx.settings.TMP, address)};
  if (!PathExists(host, run.target)) {
    host.Console("Target directory " + run.target + " not found!\n");
    LogLine(ctx, "Target directory " + run.target + " not found!\r\n");
    TellDriveProblem(ctx, run.target);
    return;
  }
  // Lock, then look: the boxes are not touched before ZELT's flag for the node stands and no
  // other flag of it does; the flag goes once both boxes are done with.
  const StationLock lock = LockStation(ctx, address);
  if (lock == StationLock::kFailed) return;
  if (lock == StationLock::kOnline) {
    ReportStationOnline(ctx, address);
    LogLine(ctx, "System online!\r\n");
    host.Console("System online!\n");
    return;
  }
  // A step a stopped run left half-way is finished or taken back before any is made anew.
  if (!SettleMoveNote(ctx, run.note)) {
    host.Console("Can't finish the last -MOVE of " + FormatAddress(address, true) + "\n");
    UnlockStation(ctx, address);
    return;
  }
  const std::string addressText = FormatAddress(address, true);
  host.Console("Search attach base for " + addressText + "\n");
  LogLine(ctx, "Search attach base for " + addressText + "\r\n");

  BoxPaths normal = FileBoxPaths(ctx, address, false);
  BoxPaths hold = FileBoxPaths(ctx, address, true);
  // The entries of a node with a box of its own stand in that box's list, for both bases, as
  // the scan put them there; its notices still wait in the boxes under FILEBOXES.
  const BoxPaths own = NodeBoxPaths(ctx, address, false);
  // Under binkd the own box and the normal box share the station's flow file: it is emptied
  // once, when every attach of both bases has left it.
  const bool shared = own.ownBox && own.flow;
  MovePass(run, false, own.ownBox ? own : normal, BaseFilePath(ctx, address, false));
  if (run.allMoved && !shared) EmptyBox(ctx, normal, run.target, run.note);

  if (MovePass(run, true, own.ownBox ? own : hold, BaseFilePath(ctx, address, true))) {
    LogLine(ctx, "Total moved " + std::to_string(run.moved) + " files\r\n");
  }
  host.RemoveDirectory(hold.work);
  if (run.allMoved) EmptyBox(ctx, hold, run.target, run.note);
  // Under binkd the hold box's packets lay in its work directory, empty only now.
  if (hold.flow) host.RemoveDirectory(hold.work);
  host.RemoveDirectory(hold.box);
  // The own box is the node's directory from its NODE line: emptied, never removed.
  if (own.ownBox && run.allMoved) {
    EmptyBox(ctx, own, run.target, run.note, shared ? &normal : nullptr);
  }
  UnlockStation(ctx, address);

  MoveNetmail(run, address);
}

}  // namespace zelt
