#include "store/busy_marks.h"

#include <cctype>
#include <vector>

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/directory.h"
#include "store/file_ops.h"
#include "store/flag_text.h"
#include "store/node_paths.h"
#include "store/station_online.h"

namespace zelt {

namespace {

constexpr const char* kZeltMarkWord = " ZELT";

std::string TrimmedEnd(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
    text.pop_back();
  }
  return text;
}

// The text of a mark; none when it could not be read.
std::optional<std::string> ReadMark(RunContext& ctx, const std::string& path) {
  OpenFile file(ctx.host, path, OpenMode::kReadShared);
  if (!file.IsOpen()) return std::nullopt;
  return ReadFlagText(ctx.host, file.handle());
}

// Removes the mark at path when a ZELT that no longer runs left it: true when it is gone.
bool RemoveIfLeft(RunContext& ctx, const std::string& path) {
  const std::optional<std::string> text = ReadMark(ctx, path);
  if (!text) return false;
  const std::optional<int> pid = ZeltMarkProcess(*text);
  if (!pid || *pid == ctx.host.ProcessId() || ctx.host.ProcessRuns(*pid)) return false;
  return ctx.host.Delete(path) == 0;
}

// The outbounds that may hold marks: BSO, the other zones' beside it, and their points'.
std::vector<std::string> Outbounds(RunContext& ctx) {
  Host& host = ctx.host;
  std::vector<std::string> zones{WithBackslash(ctx.settings.BSO)};
  const std::string mask = OtherZonesMask(ctx);
  const std::string parent = DirectoryPart(mask);
  DirectorySearch others(host, mask, kAttrDirectory);
  for (; others.Status() == 0; others.Next()) {
    const std::string& name = others.Entry().name;
    const size_t dot = name.rfind('.');
    const bool zone = dot != std::string::npos && name.size() - dot == 4 &&
                      name.find_first_not_of("0123456789ABCDEF", dot + 1) == std::string::npos;
    if ((others.Entry().attribute & kAttrDirectory) != 0 && zone) {
      zones.push_back(parent + name + "\\");
    }
  }
  std::vector<std::string> all;
  for (const std::string& zone : zones) {
    all.push_back(zone);
    DirectorySearch points(host, PointDirectoryMask(zone), kAttrDirectory);
    for (; points.Status() == 0; points.Next()) {
      if ((points.Entry().attribute & kAttrDirectory) != 0) {
        all.push_back(zone + points.Entry().name + "\\");
      }
    }
  }
  return all;
}

}  // namespace

std::string BusyMarkText(int pid) {
  return std::to_string(pid) + kZeltMarkWord;
}

std::optional<int> ZeltMarkProcess(const std::string& text) {
  const std::string trimmed = TrimmedEnd(text);
  const std::string word = kZeltMarkWord;
  if (trimmed.size() <= word.size() ||
      trimmed.compare(trimmed.size() - word.size(), word.size(), word) != 0) {
    return std::nullopt;
  }
  const std::string digits = trimmed.substr(0, trimmed.size() - word.size());
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(digits);
}

int LookForBusyMarks(RunContext& ctx, const FidoAddress& station, bool& online) {
  const std::string flow = FlowFileOf(ctx, station, false);
  online = false;
  for (const std::string& mark : {BusyMarkPath(flow), CallMarkPath(flow)}) {
    const FileSeen seen = LookForFile(ctx, mark);
    if (seen == FileSeen::kUnknown) {
      return ctx.host.LastError() != 0 ? ctx.host.LastError() : dos_error::kGeneralFailure;
    }
    if (seen == FileSeen::kThere) online = true;
  }
  return 0;
}

StationLock TakeBusyMark(RunContext& ctx, const FidoAddress& station) {
  const BoxPaths paths = FileBoxPaths(ctx, station, false);
  for (const std::string& directory : paths.listDirectories) {
    if (const int error = MakeDirectoryThere(ctx, directory); error != 0) {
      LogFlagFailure(ctx, BusyMarkPath(paths.list), error);
      return StationLock::kFailed;
    }
  }
  const std::string mark = BusyMarkPath(paths.list);
  const std::string scratch = BusyMarkScratchPath(DirectoryPart(mark));
  const std::string text = BusyMarkText(ctx.host.ProcessId());
  bool exists = false;
  int error = PlaceFlag(ctx, scratch, mark, text, exists);
  // A mark a stopped ZELT left holds the station for no one.
  if (error == 0 && exists && RemoveIfLeft(ctx, mark)) {
    error = PlaceFlag(ctx, scratch, mark, text, exists);
  }
  if (error != 0) {
    LogFlagFailure(ctx, mark, error);
    return StationLock::kFailed;
  }
  if (exists) return StationLock::kOnline;
  const FileSeen call = LookForFile(ctx, CallMarkPath(paths.list));
  if (call == FileSeen::kGone) return StationLock::kLocked;
  ctx.host.Delete(mark);
  if (call == FileSeen::kUnknown) {
    LogLine(ctx, StringPrintf("Can't search %s, error %d: station skipped\r\n",
                              CallMarkPath(paths.list).c_str(), ctx.host.LastError()));
    return StationLock::kFailed;
  }
  return StationLock::kOnline;
}

void DropBusyMark(RunContext& ctx, const FidoAddress& station) {
  ctx.host.Delete(BusyMarkPath(FlowFileOf(ctx, station, false)));
}

void RemoveLeftBusyMarks(RunContext& ctx) {
  Host& host = ctx.host;
  for (const std::string& outbound : Outbounds(ctx)) {
    host.Delete(BusyMarkScratchPath(outbound));
    host.Delete(FlowScratchPath(outbound));
    DirectorySearch marks(host, BusyMarkMask(outbound), kAttrNormal);
    for (; marks.Status() == 0; marks.Next()) RemoveIfLeft(ctx, outbound + marks.Entry().name);
  }
}

}  // namespace zelt
