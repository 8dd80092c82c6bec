#include "scan/takeover_group.h"

#include <map>
#include <utility>

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/host.h"
#include "platform/host_paths.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "scan/file_processor.h"
#include "store/arcmail.h"
#include "store/attach_base.h"
#include "store/node_paths.h"
#include "store/node_work.h"
#include "store/packet_file.h"

namespace zelt {

namespace {

// A directory as one spelling: upper case, no trailing backslash but a root's.
std::string DirectoryKey(const std::string& directory) {
  std::string key = ToUpper(directory);
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  return key;
}

// True when the directory's names are on disk, or when it is not there: then it holds no name
// anything relies on. Logged when false.
bool SyncedOrMissing(RunContext& ctx, const std::string& directory) {
  if (directory.empty()) return true;
  const int error = SyncDirectory(ctx, directory);
  if (error == 0 || error == dos_error::kPathNotFound || dos_error::IsMissingFile(error)) {
    return true;
  }
  LogLine(ctx, StringPrintf("Can't flush %s! Error %d\r\n", directory.c_str(), error));
  return false;
}

// Puts the records the group's attaches left pending into their bases, one write for each run
// of neighbours; false (logged) when one did not go in whole: the group's messages then stay,
// and the note that lists their files has the next run record them.

// False (reported) when the drive of NEW has less than FREESPACE kilobytes free.
bool SpaceLeft(RunContext& ctx) {
  Host& host = ctx.host;
  const int drive = DriveOfPath(host, ctx.settings.NEW);
  // An unknown free space (-1) reads as the largest amount.
  const uint32_t free = static_cast<uint32_t>(host.FreeSpace(drive));
  const uint32_t wanted = static_cast<uint32_t>(ctx.settings.FREESPACE) * 1024u;
  if (wanted <= free) return true;
  LogLine(ctx, "No enough disk space!\r\n");
  host.Console("No enough disk space!\n");
  return false;
}

}  // namespace

std::vector<std::string> TakeoverGroup::PathsOf(const Member& member) {
  std::vector<std::string> paths;
  for (const std::string& name : member.attach.names) paths.push_back(ToUpper(name));
  for (const TakeoverStep& step : StepsOf(member.plans)) {
    paths.push_back(ToUpper(step.source));
    paths.push_back(ToUpper(step.target));
  }
  return paths;
}

void TakeoverGroup::Add(Attach attach) {
  if (outOfSpace_) return;
  if (!PrepareAttach(ctx_, attach, work_)) return;
  Member member{std::move(attach), {}};
  member.plans = PlanAttachFiles(ctx_, member.attach, &work_.Files());
  bool crosses = false;
  for (const std::string& path : PathsOf(member)) crosses = crosses || touched_.count(path) != 0;
  if (crosses) {
    Run();
    if (outOfSpace_) return;
    member.plans = PlanAttachFiles(ctx_, member.attach, &work_.Files());
  }
  for (const std::string& path : PathsOf(member)) touched_.insert(path);
  members_.push_back(std::move(member));
  if (members_.size() >= kTakeoverGroupSize) Run();
}

bool TakeoverGroup::Flush(const std::vector<const Member*>& done) {
  // Lists before packets before bases: a live record tells the next run that its line stands,
  // so no record may reach the disk ahead of its line.
  std::set<std::string> lists;
  std::set<std::string> packets;
  std::set<std::string> bases;
  // Where names were made before where they were removed: a cut between the two then leaves
  // a file under both names, never under none.
  std::set<std::string> directories{DirectoryKey(ctx_.settings.NEW)};
  // Every list and new packet renamed into a box came from TMP.
  std::set<std::string> sources{DirectoryKey(ctx_.settings.TMP)};
  std::set<std::string> baseDirectories;
  for (const Member* member : done) {
    const BoxPaths& paths = member->attach.paths;
    lists.insert(ToUpper(paths.list));
    packets.insert(ToUpper(paths.packet));
    bases.insert(ToUpper(paths.base));
    // A box made in this run is a new name in the directory above it.
    for (const std::string& directory : {paths.box, paths.work, DirectoryPart(paths.box)}) {
      directories.insert(DirectoryKey(directory));
    }
    // binkd's flow file lies in the outbound, whose zone or point directory may be new too.
    for (const std::string& directory : paths.listDirectories) {
      directories.insert(DirectoryKey(directory));
      directories.insert(DirectoryKey(DirectoryPart(DirectoryKey(directory))));
    }
    baseDirectories.insert(DirectoryKey(DirectoryPart(paths.base)));
    for (const TakeoverStep& step : StepsOf(member->plans)) {
      sources.insert(DirectoryKey(DirectoryPart(step.source)));
      directories.insert(DirectoryKey(DirectoryPart(step.target)));
    }
  }
  auto syncFiles = [&](const std::set<std::string>& files) {
    for (const std::string& file : files) {
      if (const int error = SyncPath(ctx_, file); error != 0) {
        LogLine(ctx_, StringPrintf("Can't flush %s! Error %d\r\n", file.c_str(), error));
        return false;
      }
    }
    return true;
  };
  auto syncDirectories = [&](const std::set<std::string>& names, const std::set<std::string>& but) {
    for (const std::string& directory : names) {
      if (but.count(directory) == 0 && !SyncedOrMissing(ctx_, directory)) return false;
    }
    return true;
  };
  // A list's name stands only once its box is flushed, which therefore goes before the bases.
  return syncFiles(lists) && syncFiles(packets) && syncDirectories(directories, baseDirectories) &&
         syncDirectories(sources, directories) && syncFiles(bases) &&
         syncDirectories(baseDirectories, {});
}

void TakeoverGroup::Run() {
  if (members_.empty()) return;
  std::vector<Member> members = std::move(members_);
  members_.clear();
  touched_.clear();

  // No plan is put on disk for a group that could not begin.
  if (outOfSpace_ || !SpaceLeft(ctx_)) {
    outOfSpace_ = true;
    return;
  }
  // Every attach is in the note, and where each packet's letters ended: a stop before the
  // messages go leaves the next run what it needs to pack no letter twice.
  std::vector<Takeover> planned;
  PacketMarks marks;
  for (const Member& member : members) {
    Takeover t = TakeoverHead(member.attach);
    t.steps = StepsOf(member.plans);
    for (const TakeoverStep& step : InPlaceSteps(member.plans)) t.steps.push_back(step);
    planned.push_back(std::move(t));
    const std::string packet = ToUpper(member.attach.paths.packet);
    if (marks.count(packet) == 0) marks[packet] = WholeEndBound(ctx_, packet, &work_.Files());
  }
  TakeoverNote note(ctx_);
  // A group whose plan cannot be put on disk is left in NETMAIL for the next run.
  if (!note.Write(planned, marks)) return;

  std::vector<const Member*> done;
  bool noteMayGo = true;
  for (Member& member : members) {
    if (&member != &members.front() && !SpaceLeft(ctx_)) {
      // The attaches not begun need nothing of the note.
      outOfSpace_ = true;
      break;
    }
    TakeoverRecord record(ctx_, TakeoverHead(member.attach), note, StepsOf(member.plans));
    if (ProcessAttachFiles(ctx_, member.attach, member.plans, &record, work_) != 0) {
      record.Stopped();
    } else if (PackAttachLetter(ctx_, member.attach, work_)) {
      done.push_back(&member);
      record.Finished();
    }
    noteMayGo = noteMayGo && record.Done();
  }
  // The messages go only once the files, lines, records and letters serving them are on disk.
  // Every line is written before the records that stand for them go in.
  // The group's messages stay when a record did not go in whole: the note that lists their
  // files has the next run record them.
  if (!work_.WritePendingRecords() || !Flush(done)) return;
  bool allGone = true;
  // One repack flag per station, made after its first message went: the packer then finds
  // all that the group put into the box. Without the flag the note stays, to make it.
  std::map<std::string, bool> flags;
  std::set<std::string> flagDirectories;
  for (const Member* member : done) {
    const bool gone = DeleteAttachMessage(ctx_, member->attach);
    const FidoAddress& d = member->attach.dest;
    const std::string flag = RepackFlagPath(ctx_.settings.PACKETS, d);
    const auto [made, first] = flags.try_emplace(flag, false);
    if (first) made->second = CreateRepackFlag(ctx_, d);
    allGone = gone && made->second && allGone;
    flagDirectories.insert(DirectoryKey(DirectoryPart(flag)));
  }
  // The deletions and the repack flags on disk before the note that would make them again goes.
  for (const std::string& directory : flagDirectories) {
    if (!SyncedOrMissing(ctx_, directory)) return;
  }
  if (!SyncedOrMissing(ctx_, DirectoryKey(ctx_.settings.NETMAIL))) return;
  if (allGone && noteMayGo) note.Remove();
}

}  // namespace zelt
