#include "commands/touch.h"

#include "config/settings.h"
#include "fido/address.h"
#include "fido/box_name.h"
#include "fido/file_names.h"
#include "fido/flow_line.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/console.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/attach_base_index.h"
#include "store/file_ops.h"
#include "store/node_paths.h"
#include "store/station_online.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

// A line of a flow file that no attach of ZELT's gives: a bundle the mailer truncates, a file
// on no drive of ZELT's, or one lying in binkd's outbound itself, as the tosser's are.
// Recorded, it would be killed at the end of its keep time, and the tosser's mail with it.
bool OtherProgramsLine(const BoxPaths& paths, const ToBeSentLine& line) {
  if (!paths.flow) return false;
  if (ParseFlowLine(line.text).mark == FlowMark::kTruncate) return true;
  const std::string& entry = line.entry;
  const std::string path = entry[0] == '^' ? entry.substr(1) : entry;
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return true;
  const std::string directory = ToUpper(DirectoryPart(path));
  for (const std::string& outbound : paths.listDirectories) {
    if (directory == ToUpper(WithBackslash(outbound))) return true;
  }
  return false;
}

}  // namespace

void TouchBoxes(RunContext& ctx) {
  Host& host = ctx.host;
  {
    DirectorySearch boxes(host, ctx.settings.FILEBOXES + "*.*", kAttrDirectory);
    for (; boxes.Status() == 0; boxes.Next()) {
      const std::string name = boxes.Entry().name;
      // A directory of another name is no box, and its base would be none either.
      const std::optional<BoxFile> box = ParseBoxFileName(name);
      if (!box) continue;
      if (!FileExists(ctx, BoxPathsOfBase(ctx, name).list)) continue;
      const FidoAddress& address = box->address;
      ConsoleProgress(host, "Touching box for " + FormatAddressUnsigned(address) +
                                "                         \r");
      if (ctx.settings.MAILER != kMailerBinkd) {
        if (!StationOnline(ctx, address)) TouchBox(ctx, name);
        continue;
      }
      // binkd's flow file is read under the station's busy mark.
      const StationLock lock = LockStation(ctx, address);
      if (lock == StationLock::kOnline) ReportStationOnline(ctx, address);
      if (lock != StationLock::kLocked) continue;
      TouchBox(ctx, name);
      UnlockStation(ctx, address);
    }
  }
  ConsoleProgress(host, std::string(53, ' ') + "\n");
}

void TouchBox(RunContext& ctx, const std::string& boxName) {
  Host& host = ctx.host;
  const BoxPaths paths = BoxPathsOfBase(ctx, boxName);
  const std::string& basePath = paths.base;
  const std::string workPath = BaseScratchPath(ctx.settings.TMP, boxName);

  const ListedLines listed = ToBeSentList(ctx, paths).Lines();
  if (!listed.found) return;
  // A work copy left by an earlier run must not stand in for the base file.
  if (host.Delete(workPath) != 0 && !dos_error::IsMissingFile(host.LastError())) return;
  int16_t copied = FCOPY(ctx, basePath, ctx.settings.TMP);
  if (copied != kFileDone && copied != kFileMissing) {
    host.Delete(workPath);
    return;
  }
  OpenFile work(host, workPath, OpenMode::kReadWriteCreate);
  if (!work.IsOpen()) return;
  int64_t baseSize = host.Seek(work.handle(), 0, SeekFrom::kEnd);
  // Opened only to learn that the base file can be written where it stands.
  OpenFile base(host, basePath, OpenMode::kReadWriteCreate);
  if (!base.IsOpen()) {
    work.Close();
    host.Delete(workPath);
    return;
  }

  FidoAddress address = BoxAddress(boxName);
  bool announced = false;
  AttachBaseIndex index;
  // The work copy is this run's own: once the index has read it, the index alone knows its
  // size, and a record costs one write.
  for (const ToBeSentLine& line : listed.lines) {
    const std::string& entry = line.entry;
    if (entry.empty() || entry.find(BoxPacketMark()) != std::string::npos) continue;
    if (OtherProgramsLine(paths, line)) continue;
    const AttachPut put = AttachBase(ctx, work.handle(), {&index, index.loaded()}).Put(entry, 0);
    // A new record and a re-dated one were both written: each counts as touched.
    if (put != AttachPut::kNewRecord && put != AttachPut::kRefreshed) continue;
    if (!announced) {
      LogLine(ctx, "Touch files to " + FormatAddress(address, address.point != 0) + "\r\n");
      announced = true;
    }
    if (ctx.settings.FULLLOG) {
      LogLine(ctx, "File " + (entry[0] == '^' ? entry.substr(1) : entry) + "\r\n");
    }
    ++ctx.counters.filesTouched;
  }

  int64_t workSize = host.Seek(work.handle(), 0, SeekFrom::kEnd);
  base.Close();
  // On disk before it is renamed over the base file: a power cut must not leave it empty.
  const bool synced = SyncFile(ctx, work.handle()) == 0;
  bool closed = work.Close() == 0 && synced;
  // A failed write leaves a copy shorter than the base or with a partial record, which the
  // next check would take for a corrupt base file: keep the base file as it was then.
  bool whole = closed && workSize >= 0 && workSize >= baseSize &&
               (workSize % kAttachRecordSize == 0 || workSize == baseSize);
  if (!whole) {
    LogLine(ctx, "Can't update base file " + basePath + "!\r\n");
    host.Delete(workPath);
    return;
  }
  // Renamed over the base file, so that a base file stands there at every moment.
  if (FMOVE(ctx, workPath, ctx.settings.BASE) < 0) {
    host.Delete(workPath);
    return;
  }
  // The rename stands on disk only with both its directories; before the run reports it done.
  for (const std::string& directory : {ctx.settings.BASE, ctx.settings.TMP}) {
    if (const int error = SyncDirectory(ctx, directory); error != 0) {
      LogLine(ctx, StringPrintf("Can't flush %s, error %d\r\n", directory.c_str(), error));
      return;
    }
  }
}

}  // namespace zelt
