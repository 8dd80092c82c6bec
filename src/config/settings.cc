#include "config/settings.h"

#include "fido/text.h"
#include "platform/host.h"
#include "platform/host_paths.h"

namespace zelt {

namespace {

struct PathSetting {
  const char* keyword;
  std::string Settings::*field;
};

// The directory and file keywords, in the order the missing-setting messages take.
constexpr PathSetting kPathSettings[] = {
    {"NETMAIL", &Settings::NETMAIL},   {"FILEBOXES", &Settings::FILEBOXES},
    {"PACKETS", &Settings::PACKETS},   {"PASS", &Settings::PASS},
    {"NEW", &Settings::NEW},           {"TIC", &Settings::TIC},
    {"FLAGS", &Settings::FLAGS},       {"BASE", &Settings::BASE},
    {"LOG", &Settings::LOG},           {"TMP", &Settings::TMP},
    {"OUTBOUND", &Settings::OUTBOUND},
};

struct Check {
  std::string Settings::*field;
  const char* message;
};

constexpr Check kMissingChecks[] = {
    {&Settings::NETMAIL, "Netmail path not found!\n"},
    {&Settings::FILEBOXES, "Box path not found!\n"},
    {&Settings::PACKETS, "Packets path not found!\n"},
    {&Settings::PASS, "Path to passtrough files not found!\n"},
    {&Settings::NEW, "New fileecho path not found!\n"},
    {&Settings::TIC, "Path to TIC files not found!\n"},
    {&Settings::FLAGS, "Path to T-Mail flags not found!\n"},
    {&Settings::BASE, "Path to attach base not found!\n"},
    {&Settings::LOG, "Log file definition not found!\n"},
    {&Settings::TMP, "Path to temporary files not found!\n"},
    {&Settings::OUTBOUND, "Path to outbound arcmail not found!\n"},
};

constexpr Check kDirectoryChecks[] = {
    {&Settings::PACKETS, "Path to packets not exist!\n"},
    {&Settings::NETMAIL, "Path to netmail not exist!\n"},
    {&Settings::FILEBOXES, "Path to fileboxes not exist!\n"},
    {&Settings::FLAGS, "Path to flags not exist!\n"},
    {&Settings::PASS, "Path to passtrough files not exist!\n"},
    {&Settings::TIC, "Path to TIC not exist!\n"},
    {&Settings::TMP, "Path to temporary files not exist!\n"},
    {&Settings::NEW, "Path to new files place not exist!\n"},
    {&Settings::OUTBOUND, "Path to outbound arcmail not exist!\n"},
    {&Settings::BASE, "Path to attach base not exist!\n"},
};

constexpr std::string Settings::*kOtherPaths[] = {
    &Settings::NETMAIL, &Settings::FILEBOXES, &Settings::PACKETS, &Settings::LOG,
    &Settings::NEW,     &Settings::TIC,       &Settings::PASS,    &Settings::TMP,
    &Settings::FLAGS,   &Settings::OUTBOUND,
};

struct NumberSetting {
  const char* keyword;
  int16_t Settings::*field;
};

constexpr NumberSetting kNumberSettings[] = {
    {"SHARE", &Settings::SHARE},
    {"KEEP_FILES", &Settings::KEEP_FILES},
    {"KEEP_ARC", &Settings::KEEP_ARC},
    {"ARC_SIZE", &Settings::ARC_SIZE},
};

struct Switch {
  const char* keyword;
  bool Settings::*field;
};

constexpr Switch kSwitches[] = {
    {"FULLLOG", &Settings::FULLLOG},
    {"DEBUG", &Settings::DEBUG},
    {"KEEPHEADER", &Settings::KEEPHEADER},
    {"NOZONE", &Settings::NOZONE},
};

void TooLong(Host& host, const std::string& keyword) {
  host.Console(StringPrintf("Value of %s is too long!\n", keyword.c_str()));
}

// One record into the settings; false stops the whole configuration.
bool ApplyRecord(Host& host, Settings& settings, const ConfigRecord& record) {
  const std::string& keyword = record.keyword;
  for (const Switch& item : kSwitches) {
    if (keyword == item.keyword) {
      settings.*item.field = true;
      return true;
    }
  }
  if (keyword == "NOBUSY") {
    settings.NOBUSY = true;
    settings.DEBUG = true;
    return true;
  }
  for (const PathSetting& item : kPathSettings) {
    if (keyword != item.keyword) continue;
    // A value-less line leaves the setting not given.
    const std::string value = record.value.value_or("");
    const bool isFile = item.field == &Settings::LOG;
    const size_t length = isFile || value.empty() ? value.size() : WithBackslash(value).size();
    if (length > kMaxPath) {
      TooLong(host, keyword);
      return false;
    }
    settings.*item.field = value;
    return true;
  }
  // Every keyword below needs a value; without one the line changes nothing.
  if (!record.value) return true;
  const std::string& value = *record.value;
  for (const NumberSetting& item : kNumberSettings) {
    if (keyword == item.keyword) {
      // A keep time mistyped as a word would be 0 days and make every attach old at once.
      const bool keepTime =
          item.field == &Settings::KEEP_FILES || item.field == &Settings::KEEP_ARC;
      if (keepTime && !HoldsDigit(value)) {
        host.Console(StringPrintf("Value of %s is not a number!\n", keyword.c_str()));
        return false;
      }
      settings.*item.field = ReadDecimal16(value);
      return true;
    }
  }
  const FidoAddress& main = settings.mainAddress;
  if (keyword == "FREESPACE") {
    settings.FREESPACE = ReadDecimal16(value);
  } else if (keyword == "SORT") {
    if (value == "NO") settings.SORT = kSortNo;
    if (value == "ARC") settings.SORT = kSortArc;
    if (value == "FILE") settings.SORT = kSortFile;
  } else if (keyword == "MESSAGE") {
    if (value == "NO") settings.MESSAGE = kMessageNo;
    if (value == "ONE") settings.MESSAGE = kMessageOne;
    if (value == "ALWAYS") settings.MESSAGE = kMessageAlways;
  } else if (keyword == "ADDRESS") {
    if (value.find(':') == std::string::npos || value.find('/') == std::string::npos) {
      host.Console(StringPrintf("Command ADDRESS=%s is invalid!\n", value.c_str()));
      return false;
    }
    settings.mainAddress = ParseAddress(value);
    settings.addressGiven = true;
  } else if (keyword == "ROBOT") {
    if (settings.ROBOT.size() < kMaxRobots) {
      if (value.size() > kMaxName) {
        TooLong(host, keyword);
        return false;
      }
      settings.ROBOT.push_back(value);
    }
  } else if (keyword == "EXCLUDE") {
    if (value == "ALL") {
      settings.EXCLUDE.SetAll();
    } else {
      ParseAddressList(value, settings.EXCLUDE, main.zone, main.net, main.node, kExcludeCapacity);
    }
  } else if (keyword == "AKA") {
    ParseAddressList(value, settings.AKA, main.zone, main.net, main.node, kAkaCapacity);
  } else if (keyword == "NODE") {
    if (NodeLineDirectory(value).size() > kMaxPath) {
      TooLong(host, keyword);
      return false;
    }
    if (NodeLinePassword(value).size() > kMaxNodePassword) {
      TooLong(host, "NODE option -P");
      return false;
    }
    if (const char option = NodeLineKeepWithoutNumber(value); option != 0) {
      host.Console(StringPrintf("Value of NODE option -%c is not a number!\n", option));
      return false;
    }
    ParseNodeLine(settings.NODE, settings.mainAddress, value);
  }
  return true;
}

}  // namespace

bool ApplySettings(Host& host, Settings& settings, ConfigList& list, bool fillsNew,
                   const PathProblemReport& pathProblem) {
  settings.ROBOT.clear();
  settings.AKA.Clear();
  settings.EXCLUDE.Clear();
  settings.NODE.Clear();

  for (ConfigRecord& record : list) {
    if (record.value && record.value->find('%') != std::string::npos) {
      std::optional<std::string> expanded = ExpandVariable(host, *record.value);
      if (!expanded) {
        // A NODE line may hold a robot password, which is never shown.
        const std::string shown =
            record.keyword == "NODE" ? NodeLineHidden(*record.value) : *record.value;
        host.Console(
            StringPrintf("Command %s=%s is invalid!\n", record.keyword.c_str(), shown.c_str()));
        return false;
      }
      record.value = std::move(*expanded);
    }
    if (!ApplyRecord(host, settings, record)) return false;
  }

  bool result = true;
  for (const Check& check : kMissingChecks) {
    if ((settings.*check.field).empty()) {
      host.Console(check.message);
      result = false;
    }
  }
  if (!settings.addressGiven) {
    host.Console("ADDRESS must be set!\n");
    result = false;
  }
  if (!result) return false;

  for (const Check& check : kDirectoryChecks) {
    std::string& directory = settings.*check.field;
    directory = WithBackslash(directory);
    if (!PathExists(host, directory)) {
      host.Console(check.message);
      if (pathProblem) pathProblem(directory);
      result = false;
    }
  }
  if (result) {
    for (std::string Settings::*other : kOtherPaths) {
      if (settings.BASE == settings.*other) {
        host.Console("Path to attach base must be unique!\n");
        result = false;
        break;
      }
    }
  }
  if (settings.FREESPACE == 0) {
    host.Console("Needed free space must be specified!\n");
    result = false;
  }
  if (!result) return false;
  if (!fillsNew) return true;

  // Both sides as unsigned 32-bit numbers: an unknown free space (-1) is the largest.
  const int64_t free = host.FreeSpace(DriveOfPath(host, settings.NEW));
  const uint32_t freeBytes = free > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(free);
  const uint32_t neededBytes =
      static_cast<uint32_t>(static_cast<int64_t>(settings.FREESPACE) * 1024);
  if (neededBytes > freeBytes) {
    host.Console("No enough disk space!\n");
    return false;
  }
  return true;
}

int16_t ZoneOverride(const Settings& settings) {
  return settings.NOZONE ? settings.mainAddress.zone : 0;
}

}  // namespace zelt
