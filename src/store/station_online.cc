#include "store/station_online.h"

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/busy_marks.h"
#include "store/flag_text.h"
#include "store/node_paths.h"

namespace zelt {

namespace {

std::string FlagsDirectory(RunContext& ctx) {
  return WithBackslash(ctx.settings.FLAGS);
}

// Searches FLAGS for the station's flags other than own (a file name, upper case; empty for
// none): 0 with found set, or the error of a search that could not be made.
int SearchFlags(RunContext& ctx, const FidoAddress& station, const std::string& own, bool& found,
                int attributes = kAttrNormal) {
  Host& host = ctx.host;
  DirectorySearch search(host, StationFlagsMask(ctx.settings.FLAGS, station, "???"), attributes);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  found = false;
  // Every flag of the station is read through, as one look.
  while (status == 0) {
    if (ToUpper(entry.name) != own) found = true;
    status = search.Next();
  }
  const bool none = status == dos_error::kNoMoreFiles || status == dos_error::kPathNotFound ||
                    dos_error::IsMissingFile(status);
  return none ? 0 : status;
}

bool Binkd(const RunContext& ctx) {
  return ctx.settings.MAILER == kMailerBinkd;
}

// binkd's marks of the station: online when one stands or none could be looked for.
bool MarkedOnline(RunContext& ctx, const FidoAddress& station) {
  bool online = false;
  const int error = LookForBusyMarks(ctx, station, online);
  if (!online && error != 0) {
    LogLine(ctx, StringPrintf("Can't search %s, error %d: the station is taken as online\r\n",
                              BusyMarkPath(FlowFileOf(ctx, station, false)).c_str(), error));
    return true;
  }
  if (online) ReportStationOnline(ctx, station);
  return online;
}

// StationOnline with the flag named own (upper case; empty for none) taken for no flag.
bool OnlineBeside(RunContext& ctx, const FidoAddress& station, const std::string& own) {
  if (Binkd(ctx)) return MarkedOnline(ctx, station);
  bool online = false;
  const int error = SearchFlags(ctx, station, own, online);
  if (!online && error != 0) {
    // FLAGS could not be looked through: the station may be busy, and is left alone as if.
    LogLine(ctx, StringPrintf("Can't search %s, error %d: the station is taken as online\r\n",
                              StationFlagsMask(ctx.settings.FLAGS, station, "???").c_str(), error));
    return true;
  }
  if (online) ReportStationOnline(ctx, station);
  return online;
}

}  // namespace

bool StationOnline(RunContext& ctx, const FidoAddress& station) {
  return OnlineBeside(ctx, station, "");
}

bool StationOnlineToRobot(RunContext& ctx, const FidoAddress& station) {
  return OnlineBeside(ctx, station, ToUpper(NodeListName(station)));
}

bool StationFlagged(RunContext& ctx, const FidoAddress& station) {
  bool online = false;
  if (Binkd(ctx)) return LookForBusyMarks(ctx, station, online) != 0 || online;
  return SearchFlags(ctx, station, "", online) != 0 || online;
}

void ReportStationOnline(RunContext& ctx, const FidoAddress& station) {
  ctx.host.Console("Station " + FormatAddressUnsigned(station) + " online - skipped!\n");
  LogLine(ctx, "Station " + FormatAddress(station, true) + " online! Skipped...\r\n");
}

StationLock LockStation(RunContext& ctx, const FidoAddress& station) {
  if (Binkd(ctx)) return TakeBusyMark(ctx, station);
  Host& host = ctx.host;
  const std::string flag = StationFlagPath(ctx.settings.FLAGS, station);
  bool taken = false;
  const int error = PlaceFlag(ctx, StationFlagScratchPath(ctx.settings.FLAGS), flag,
                              BusyFlagText(ctx.flavour), taken);
  if (error != 0) {
    LogFlagFailure(ctx, flag, error);
    return StationLock::kFailed;
  }
  // A file of the flag's name is someone's flag for the station.
  if (taken) return StationLock::kOnline;
  bool other = false;
  // FLAGS itself, never names kept from before: the mailer may have raised its flag in the
  // very tick of our rename, which leaves the directory's time as our rename set it.
  const int status =
      SearchFlags(ctx, station, ToUpper(FileNamePart(flag)), other, kAttrNormal | kFindFresh);
  if (status == 0 && !other) return StationLock::kLocked;
  host.Delete(flag);
  if (status != 0) {
    LogLine(ctx, StringPrintf("Can't search %s, error %d: station skipped\r\n",
                              FlagsDirectory(ctx).c_str(), status));
    return StationLock::kFailed;
  }
  return StationLock::kOnline;
}

void UnlockStation(RunContext& ctx, const FidoAddress& station) {
  if (Binkd(ctx)) {
    DropBusyMark(ctx, station);
    return;
  }
  ctx.host.Delete(StationFlagPath(ctx.settings.FLAGS, station));
}

void RemoveLeftStationFlags(RunContext& ctx) {
  if (Binkd(ctx)) RemoveLeftBusyMarks(ctx);
  Host& host = ctx.host;
  const std::string flags = FlagsDirectory(ctx);
  host.Delete(StationFlagScratchPath(flags));
  DirectorySearch search(host, StationFlagMask(flags), kAttrNormal);
  FindEntry& entry = search.Entry();
  int status = search.Status();
  while (status == 0) {
    const std::string path = flags + entry.name;
    OpenFile file(host, path, OpenMode::kReadOnly);
    if (file.IsOpen()) {
      const bool ours = IsZeltFlagText(ReadFlagText(host, file.handle()));
      file.Close();
      if (ours) host.Delete(path);
    }
    status = search.Next();
  }
}

}  // namespace zelt
