#include "config/settings.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "fido/text.h"
#include "platform/host.h"
#include "platform/host_paths.h"

namespace zelt {

namespace {

// Pairs a keyword with the member it fills, so one loop in ApplyRecord serves the path keywords
// and KeywordOf can search the same table backwards.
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

// The message for a field that fails a test; the table a Check stands in decides which test that
// is.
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

// The loop over this table also adds the closing backslash, so a directory left out here would be
// neither tested nor completed. LOG is absent because it names a file. The order is the order of
// the messages.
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

// What BASE is compared with: the path settings other than BASE itself.
constexpr std::string Settings::*kOtherPaths[] = {
    &Settings::NETMAIL, &Settings::FILEBOXES, &Settings::PACKETS, &Settings::LOG,
    &Settings::NEW,     &Settings::TIC,       &Settings::PASS,    &Settings::TMP,
    &Settings::FLAGS,   &Settings::OUTBOUND,
};

// Holds 16-bit fields only. FREESPACE is an int32_t and therefore has its own branch in
// ApplyRecord.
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
    {"FULLLOG", &Settings::FULLLOG},       {"DEBUG", &Settings::DEBUG},
    {"KEEPHEADER", &Settings::KEEPHEADER}, {"NOZONE", &Settings::NOZONE},
    {"NOSYNC", &Settings::NOSYNC},         {"EXITCODES", &Settings::EXITCODES},
};

constexpr const char* kSortWords[] = {"NO", "ARC", "FILE"};
constexpr const char* kMessageWords[] = {"NO", "ONE", "ALWAYS"};
constexpr const char* kMailerWords[] = {"T-MAIL", "BINKD"};

// Where a line read otherwise than it looks is told: the console, and the lines the run
// logs once its log is open.
struct Remarks {
  Host& host;
  // May be null; remarks then go to the console alone.
  std::vector<std::string>* lines;
};

// A line read otherwise than it looks: told now, logged once the log is open.
void Remark(const Remarks& remarks, const ConfigRecord& record, const std::string& text) {
  const std::string line = StringPrintf("Config line %d: ", record.line) + text;
  remarks.host.Console(line + "\n");
  // Stored without the line end that the console gets.
  if (remarks.lines != nullptr) remarks.lines->push_back(line);
}

// A keyword whose value is one of words; any other value leaves the setting as it was.
void ApplyWord(const Remarks& remarks, const ConfigRecord& record, const char* const* words,
               size_t count, int& setting) {
  for (size_t i = 0; i < count; ++i) {
    // The comparison is exact, so a value has to arrive in upper case to match.
    if (*record.value == words[i]) {
      setting = static_cast<int>(i);
      return;
    }
  }
  // The current setting serves as an index into words, so it must already be below count. After
  // SORT ARC, a line SORT BYSIZE tells that ARC is used.
  Remark(remarks, record,
         "'" + *record.value + "' is no value of " + record.keyword + ", " +
             words[static_cast<size_t>(setting)] + " is used");
}

// A switch is on whatever follows it, so a value such as OFF must not pass in silence.
void RemarkSwitchValue(const Remarks& remarks, const ConfigRecord& record) {
  if (record.value) {
    Remark(remarks, record,
           "'" + *record.value + "' is no value of " + record.keyword + ", ON is used");
  }
}

// A number read from a value that holds more than the number.
void RemarkNumber(const Remarks& remarks, const ConfigRecord& record, int number) {
  // The number passed in is the one already stored, so the remark for 12ABC says 12.
  if (!IsWholeNumber(*record.value)) {
    Remark(remarks, record, StringPrintf("value of %s read as %d", record.keyword.c_str(), number));
  }
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (size_t at = text.find_first_not_of(' '); at != std::string::npos;
       at = text.find_first_not_of(' ', at)) {
    const size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// An address list's line; a word that is no address form is told with what it was read as.
void ApplyAddressList(const Remarks& remarks, const ConfigRecord& record, AddressList& list,
                      const FidoAddress& main, size_t capacity) {
  const size_t before = list.Count();
  ParseAddressList(*record.value, list, main, capacity);
  const std::vector<std::string> words = Words(*record.value);
  for (size_t i = 0; i < words.size(); ++i) {
    if (IsAddressText(words[i])) continue;
    const size_t slot = before + i;
    const std::string used = slot < list.Count() ? FormatAddress(list.entries[slot], true) : "";
    Remark(remarks, record,
           "'" + words[i] + "' is no address, " + (used.empty() ? "nothing" : used) + " is used");
  }
}

// Finds the keyword by comparing member pointers, which lets a failed directory check lead back to
// its configuration line.
const char* KeywordOf(std::string Settings::*field) {
  for (const PathSetting& item : kPathSettings) {
    if (item.field == field) return item.keyword;
  }
  return "";
}

// Only prints. The caller must return false itself, after which ApplySettings adds the line
// concerned.
void TooLong(Host& host, const std::string& keyword) {
  host.Console(StringPrintf("Value of %s is too long!\n", keyword.c_str()));
}

// One record into the settings; false stops the whole configuration.
bool ApplyRecord(Host& host, Settings& settings, const ConfigRecord& record,
                 const Remarks& remarks) {
  const std::string& keyword = record.keyword;
  for (const Switch& item : kSwitches) {
    if (keyword == item.keyword) {
      settings.*item.field = true;
      RemarkSwitchValue(remarks, record);
      return true;
    }
  }
  if (keyword == "NOBUSY") {
    settings.NOBUSY = true;
    settings.DEBUG = true;
    RemarkSwitchValue(remarks, record);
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
    if (isFile) settings.logAsWritten = record.writtenValue.value_or("");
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
      RemarkNumber(remarks, record, settings.*item.field);
      return true;
    }
  }
  const FidoAddress& main = settings.mainAddress;
  if (keyword == "FREESPACE") {
    settings.FREESPACE = ReadDecimal16(value);
    RemarkNumber(remarks, record, settings.FREESPACE);
  } else if (keyword == "SORT") {
    ApplyWord(remarks, record, kSortWords, std::size(kSortWords), settings.SORT);
  } else if (keyword == "MAILER") {
    ApplyWord(remarks, record, kMailerWords, std::size(kMailerWords), settings.MAILER);
  } else if (keyword == "BSO") {
    // binkd names its other zones' outbounds after this one as it is spelled.
    const std::string written = record.writtenValue.value_or(value);
    if (WithBackslash(written).size() > kMaxPath) {
      TooLong(host, keyword);
      return false;
    }
    settings.BSO = written;
  } else if (keyword == "MESSAGE") {
    ApplyWord(remarks, record, kMessageWords, std::size(kMessageWords), settings.MESSAGE);
  } else if (keyword == "ADDRESS") {
    if (value.find(':') == std::string::npos || value.find('/') == std::string::npos) {
      host.Console(StringPrintf("Command ADDRESS=%s is invalid!\n", value.c_str()));
      return false;
    }
    if (settings.addressGiven) {
      Remark(remarks, record, "a second ADDRESS line, " + value + " is used");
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
    } else if (const std::vector<std::string> words = Words(value);
               std::find(words.begin(), words.end(), "ALL") != words.end()) {
      // Leaving every node alone is what the word asks for, and it loses nothing.
      Remark(remarks, record, "'ALL' among the addresses of EXCLUDE, ALL is used");
      settings.EXCLUDE.SetAll();
    } else {
      ApplyAddressList(remarks, record, settings.EXCLUDE, main, kExcludeCapacity);
    }
  } else if (keyword == "AKA") {
    ApplyAddressList(remarks, record, settings.AKA, main, kAkaCapacity);
  } else if (keyword == "NODE") {
    if (NodeLineDirectory(value).size() > kMaxPath) {
      TooLong(host, keyword);
      return false;
    }
    if (NodeLinePassword(value).size() > kMaxNodePassword) {
      TooLong(host, "NODE option -P");
      return false;
    }
    // Cut to the header's eight bytes it would be a wrong password: every packet refused.
    if (NodeLinePacketPassword(value).size() > kMaxNodePassword) {
      TooLong(host, "NODE option -K");
      return false;
    }
    if (const char option = NodeLineKeepWithoutNumber(value); option != 0) {
      host.Console(StringPrintf("Value of NODE option -%c is not a number!\n", option));
      return false;
    }
    for (const std::string& remark : ParseNodeLine(settings.NODE, settings.mainAddress, value)) {
      Remark(remarks, record, remark);
    }
  }
  return true;
}

}  // namespace

bool ApplySettings(Host& host, Settings& settings, ConfigList& list, bool fillsNew,
                   const PathProblemReport& pathProblem, std::vector<std::string>* remarks) {
  settings.ROBOT.clear();
  settings.AKA.Clear();
  settings.EXCLUDE.Clear();
  settings.NODE.Clear();

  const Remarks told{host, remarks};
  // The line that last gave each keyword, for the errors that name it.
  std::map<std::string, const ConfigRecord*> givenBy;
  // The NODE lines that name a directory of their own.
  std::vector<std::pair<std::string, const ConfigRecord*>> nodeDirectories;
  for (ConfigRecord& record : list) {
    if (record.value && record.value->find('%') != std::string::npos) {
      std::optional<std::string> expanded = ExpandVariable(host, *record.value);
      if (!expanded) {
        // A NODE line may hold a robot password, which is never shown.
        const std::string shown =
            record.keyword == "NODE" ? NodeLineHidden(*record.value) : *record.value;
        host.Console(
            StringPrintf("Command %s=%s is invalid!\n", record.keyword.c_str(), shown.c_str()));
        host.Console(ConfigLineText(record));
        return false;
      }
      record.value = std::move(*expanded);
      // The variable is there now, and its text keeps its case in both.
      if (record.writtenValue) record.writtenValue = ExpandVariable(host, *record.writtenValue);
    }
    if (!ApplyRecord(host, settings, record, told)) {
      host.Console(ConfigLineText(record));
      return false;
    }
    givenBy[record.keyword] = &record;
    if (record.keyword == "NODE" && record.value && !NodeLineDirectory(*record.value).empty()) {
      nodeDirectories.emplace_back(NodeLineDirectory(*record.value), &record);
    }
  }
  // After the error line of a setting: the line that gave it, when one did.
  auto tellLine = [&](const std::string& keyword) {
    const auto given = givenBy.find(keyword);
    if (given != givenBy.end()) host.Console(ConfigLineText(*given->second));
  };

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
  if (settings.MAILER == kMailerBinkd && settings.BSO.empty()) {
    host.Console("Path to binkd outbound not found!\n");
    result = false;
  }
  if (!result) return false;

  for (const Check& check : kDirectoryChecks) {
    std::string& directory = settings.*check.field;
    directory = WithBackslash(directory);
    if (!PathExists(host, directory)) {
      host.Console(check.message);
      if (pathProblem) pathProblem(directory);
      tellLine(KeywordOf(check.field));
      result = false;
    }
  }
  if (settings.MAILER == kMailerBinkd) {
    settings.BSO = WithBackslash(settings.BSO);
    // An outbound that did not mount must not read as one where everything was sent.
    if (!PathExists(host, settings.BSO)) {
      host.Console("Path to binkd outbound not exist!\n");
      if (pathProblem) pathProblem(settings.BSO);
      tellLine("BSO");
      result = false;
    }
  }
  // A node's own directory is one the mailer's side must have made: a typo must not make one.
  for (const auto& [directory, record] : nodeDirectories) {
    if (!PathExists(host, directory)) {
      host.Console("Path to node directory not exist!\n");
      if (pathProblem) pathProblem(directory);
      host.Console(ConfigLineText(*record));
      result = false;
    }
  }
  if (result) {
    for (std::string Settings::*other : kOtherPaths) {
      if (settings.BASE == settings.*other) {
        host.Console("Path to attach base must be unique!\n");
        tellLine("BASE");
        result = false;
        break;
      }
    }
  }
  if (settings.FREESPACE == 0) {
    host.Console("Needed free space must be specified!\n");
    tellLine("FREESPACE");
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
    tellLine("FREESPACE");
    return false;
  }
  return true;
}

// Uses the main address in force, so call it after the configuration has been applied.
int16_t ZoneOverride(const Settings& settings) {
  return settings.NOZONE ? settings.mainAddress.zone : 0;
}

}  // namespace zelt
