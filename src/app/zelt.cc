#include "app/zelt.h"

#include <cctype>
#include <set>

#include "app/busy_flag.h"
#include "app/command_line.h"
#include "app/modes.h"
#include "app/report.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "fido/address.h"
#include "fido/day_number.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "run/console.h"
#include "run/log.h"
#include "store/file_ops.h"
#include "store/node_paths.h"
#include "store/station_online.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

const char* const kUsage[] = {
    "Using:   ZELT.EXE [<config.file>] [options]\n\n",
    "     -SCAN                    - scan for netmail with fileattaches.\n",
    "     -KILL                    - kill old attaches and not attached files\n",
    "     -TOUCH                   - touch all attaches in TOBESENT.$$$\n",
    "                                and convert it to ZELT base.\n",
    "     -VIEW <node>             - view attach-list for node\n",
    "     -DEL <node> <attach-num> - delete attach number\n",
    "                                <attach-num> for <node>\n",
    "     -MOVE <node> <path>      - move all attaches to path\n",
    "     -CHECK                   - check the attach bases\n",
    "     -STAT [<days>]           - what waits for every node, the oldest first;\n",
    "                                with <days>, only nodes waiting longer\n",
    "     -JSON                    - -STAT or -VIEW as JSON on standard output\n",
    "     --help                   - this text\n",
    "     --version                - the version\n",
};

// The two outputs end their lines differently: CR LF in the log, a bare LF on the console.
void Report(RunContext& ctx, const std::string& line) {
  LogLine(ctx, line + "\r\n");
  ctx.host.Console(line + "\n");
}

// A mode that was named but lacked its arguments still counts as a mode, so such a run gets the
// report with zero counters, not "Nothing to do!!".
void FinalReport(RunContext& ctx, const RunOptions& options) {
  if (!AnyMode(options)) {
    ctx.host.Console("Nothing to do!!\n");
    LogLine(ctx, "Nothing to do!!\r\n");
    return;
  }
  const RunCounters& c = ctx.counters;
  Report(ctx, "Messages:");
  Report(ctx, MessagesLine(c));
  Report(ctx, "Files:");
  Report(ctx, FilesLine(c));
}

bool HasBase(RunContext& ctx, const FidoAddress& node) {
  return FileExists(ctx, BaseFilePath(ctx, node, false)) ||
         FileExists(ctx, BaseFilePath(ctx, node, true));
}

// A short form takes the main address's zone; on a node in several networks the operator may
// have meant the same net and node in another of its zones.
void TellBaseInOtherZone(RunContext& ctx, const FidoAddress& node) {
  if (HasBase(ctx, node)) return;
  std::set<int16_t> zones;
  for (const FidoAddress& aka : ctx.settings.AKA.entries) {
    if (aka.zone > 0 && aka.zone != node.zone) zones.insert(aka.zone);
  }
  for (const int16_t zone : zones) {
    FidoAddress other = node;
    other.zone = zone;
    if (!HasBase(ctx, other)) continue;
    const std::string text = FormatAddress(node, node.point != 0) + " has no base; " +
                             FormatAddress(other, other.point != 0) + " has one";
    ctx.host.Console(text + "\n");
    LogLine(ctx, text + "\r\n");
  }
}

// The node of -VIEW, -DEL or -MOVE, or none after telling the operator why not.
std::optional<FidoAddress> NodeArgument(RunContext& ctx, const std::string& text) {
  if (!IsAddressText(text)) {
    ctx.host.Console("Bad node address '" + text + "'!\n");
    LogLine(ctx, "Bad node address '" + text + "'!\r\n");
    return std::nullopt;
  }
  AddressList list(1);
  const FidoAddress& main = ctx.settings.mainAddress;
  ParseAddressList(text, list, main, 1);
  if (text.find(':') == std::string::npos) TellBaseInOtherZone(ctx, list.entries[0]);
  return list.entries[0];
}

// The attach number of -DEL: a word of decimal digits, blanks around it allowed. Anything
// else (a typo, a sign, a word, a number past 32767) is refused: read as 0 it would delete all.
std::optional<int16_t> AttachNumber(RunContext& ctx, const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  // -1 marks a bad number and also ends the loop. For an empty or blank text it keeps the loop
  // from starting, so the npos in first is never used as an index.
  long value = first == std::string::npos ? -1 : 0;
  for (size_t i = first; value >= 0 && i <= last; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = -1;
    } else {
      value = value * 10 + (text[i] - '0');
      // Tested after each digit, so the value cannot pass 327679 and long cannot overflow: 32768
      // goes from 3276 to 32768 and is refused.
      if (value > 32767) value = -1;
    }
  }
  if (value < 0) {
    ctx.host.Console("Bad attach number '" + text + "'!\n");
    LogLine(ctx, "Bad attach number '" + text + "'!\r\n");
    return std::nullopt;
  }
  return static_cast<int16_t>(value);
}

// The run's status: 1 when -STAT <days> listed a node, else 0.
int RunModes(RunContext& ctx, const RunOptions& options) {
  int status = 0;
  // Only this run works now: a station flag of ZELT's is one a stopped run left. Without the
  // busy flag another run may be at work, and its flags are not ours to take.
  if (!ctx.settings.NOBUSY) RemoveLeftStationFlags(ctx);
  if (options.scan || options.kill || options.del || options.move) DropListScratch(ctx);
  if (options.scan) {
    LogLine(ctx, "Command line: 'ZELT -SCAN' - scanning netmail.\r\n");
    ScanNetmailMode(ctx);
  }
  if (options.kill) {
    LogLine(ctx, "Command line: 'ZELT -KILL' - kill old attaches.\r\n");
    KillMode(ctx);
  }
  if (options.touch) {
    LogLine(ctx, "Command line: 'ZELT -TOUCH' - touch all filebox attaches.\r\n");
    TouchMode(ctx);
  }
  // A mode without its arguments does not run, but the operator learns why.
  if (options.view) {
    if (options.viewNode.empty()) {
      ctx.host.Console("-VIEW needs a node\n");
    } else if (auto node = NodeArgument(ctx, options.viewNode)) {
      LogLine(ctx, "Command line: 'ZELT -VIEW' - view attach list.\r\n");
      ViewMode(ctx, *node, options.json && !options.stat);
    }
  }
  if (options.del && (options.delNode.empty() || !options.delNumber)) {
    ctx.host.Console("-DEL needs a node and an attach number\n");
  } else if (options.del) {
    auto node = NodeArgument(ctx, options.delNode);
    auto number = AttachNumber(ctx, *options.delNumber);
    if (node && number) {
      LogLine(ctx, "Command line: 'ZELT -DEL' - delete attach from list.\r\n");
      DeleteMode(ctx, *node, *number);
    }
  }
  if (options.check) {
    LogLine(ctx, "Command line: 'ZELT -CHECK' - check attaches.\r\n");
    CheckMode(ctx);
  }
  if (options.move && (options.moveNode.empty() || options.movePath.empty())) {
    ctx.host.Console("-MOVE needs a node and a directory\n");
  } else if (options.move) {
    auto node = NodeArgument(ctx, options.moveNode);
    if (node && options.movePath.size() > kMaxPath) {
      ctx.host.Console("Path '" + options.movePath + "' is too long!\n");
      LogLine(ctx, "Path '" + options.movePath + "' is too long!\r\n");
      node.reset();
    }
    if (node) {
      LogLine(ctx, "Command line: 'ZELT -MOVE' - moving attaches.\r\n");
      MoveMode(ctx, *node, options.movePath);
    }
  }
  if (options.json && !options.stat && !options.view) {
    ctx.host.Console("-JSON goes with -STAT or -VIEW\n");
  }
  if (options.stat) {
    LogLine(ctx, "Command line: 'ZELT -STAT' - waiting attaches of every node.\r\n");
    if (StatMode(ctx, options.statDays, options.json) && options.statDays) status = 1;
  }
  return status;
}

}  // namespace

int RunZelt(Host& host, Flavour flavour, const std::vector<std::string>& args) {
  RunContext ctx(host, flavour);
  const std::string platform = PlatformWord(flavour);

  HostDate today = host.Today();
  ctx.todayDay = DayNumber(today.day, today.month, today.year);

  std::string programPath = host.ProgramPath();
  std::string programDirectory = DirectoryPart(programPath);
  // An installed program does not lie beside its configuration: the environment may say
  // where it is.
  std::string defaultConfig = programDirectory + kDefaultConfigName;
  if (const auto named = host.GetEnv("ZELT_CONFIG"); named && !named->empty()) {
    defaultConfig = *named;
  }
  RunOptions options = ParseCommandLine(args, defaultConfig);
  // The document is all that standard output carries, the banner included in what does not.
  if (options.json) host.ConsoleToErrors();

  host.Console("ZELT - filebox attach keeper for T-Mail, " + platform + " version\n");
  host.Console("       takes file attaches over into the fileboxes and keeps them tidy\n");
  host.Console(StringPrintf("      Version %s from %s\n", kVersion, kVersionDate));

  if (options.usage) {
    for (const char* line : kUsage) host.Console(line);
    return 0;
  }
  if (!options.unknownOption.empty()) {
    host.Console("Unknown option " + options.unknownOption + "\n");
    for (const char* line : kUsage) host.Console(line);
    return -1;
  }
  if (options.version) return 0;
  if (options.configPath.size() > kMaxPath) {
    host.Console("Config file path is too long!\n");
    return -1;
  }

  ConfigList config = ReadConfigFile(host, options.configPath);
  // A path on a drive without a root cannot have been read at all.
  if (config.empty()) TellDriveProblem(ctx, options.configPath);
  const auto tellDriveProblem = [&ctx](const std::string& path) { TellDriveProblem(ctx, path); };
  // Both are told: a misspelt keyword is often why a setting is missing.
  const bool applied =
      ApplySettings(host, ctx.settings, config, options.scan, tellDriveProblem, &ctx.configRemarks);
  if (!CheckKeywords(host, config) || !applied) {
    ReleaseConfig(config);
    return -1;
  }
  const Settings& settings = ctx.settings;
  const std::string busyFlag = BusyFlagPath(settings.FLAGS);

  BusyFlag busy;
  if (!settings.NOBUSY) {
    busy = TakeBusyFlag(ctx, busyFlag);
    if (busy.refused) {
      host.Console("ZELT already in progress! Exit...see You!\n");
      ReleaseConfig(config);
      return -1;
    }
    if (busy.takenOver) host.Console("Busy flag of a stopped run taken over\n");
  }

  // A new log takes its name as the configuration writes it; an old one is found in any case.
  ctx.logHandle = host.Open(settings.logAsWritten, OpenMode::kReadWriteCreate);
  if (ctx.logHandle < 0) {
    host.Console(StringPrintf("Can't open/create log file %s! Error: %u \n",
                              settings.logAsWritten.c_str(),
                              static_cast<unsigned>(host.LastError())));
    for (auto it = config.rbegin(); it != config.rend(); ++it) {
      if (it->keyword == "LOG") {
        host.Console(ConfigLineText(*it));
        break;
      }
    }
    TellDriveProblem(ctx, settings.LOG);
    ReleaseConfig(config);
    ReleaseBusyFlag(host, busy, busyFlag);
    return -1;
  }
  host.Seek(ctx.logHandle, 0, SeekFrom::kEnd);

  LogWrite(ctx, "\r\n----------  ");
  LogWrite(ctx, FormatDate(today.day, today.month, today.year) + ", ZELT v." + kVersion + " for " +
                    platform + "\r\n");
  if (busy.takenOver) LogLine(ctx, "Busy flag of a stopped run taken over\r\n");
  for (const std::string& remark : ctx.configRemarks) LogLine(ctx, remark + "\r\n");

  int status = RunModes(ctx, options);
  FinalReport(ctx, options);
  if (settings.EXITCODES && ctx.failureReported) status = 1;

  host.Console("All done! See You!\n");
  LogWrite(ctx, "\r\n\r\n");
  host.Close(ctx.logHandle);
  ctx.logHandle = -1;
  ReleaseBusyFlag(host, busy, busyFlag);
  ReleaseConfig(config);
  return status;
}

}  // namespace zelt
