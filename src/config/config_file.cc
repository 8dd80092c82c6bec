#include "config/config_file.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "config/node_table.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/host.h"
#include "platform/open_file.h"

namespace zelt {

namespace {

constexpr std::array<const char*, 32> kKeywords = {
    "ADDRESS", "AKA",       "NETMAIL",  "FILEBOXES",  "BASE",     "PASS",     "PACKETS",
    "TIC",     "FLAGS",     "OUTBOUND", "LOG",        "NEW",      "TMP",      "ROBOT",
    "SHARE",   "EXCLUDE",   "NODE",     "KEEP_FILES", "KEEP_ARC", "ARC_SIZE", "SORT",
    "FULLLOG", "MESSAGE",   "NOZONE",   "FREESPACE",  "NOBUSY",   "DEBUG",    "KEEPHEADER",
    "NOSYNC",  "EXITCODES", "MAILER",   "BSO",
};

constexpr int32_t kReadBlock = 4096;

// One line of the file (without its line feed) into a record, or nothing when it is empty.
void AddLine(std::string line, int number, ConfigList& list) {
  // A NUL ends the line's text, as it ends any text of the format.
  const size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
  ConfigRecord record;
  record.line = number;
  record.written = line;
  if (!record.written.empty() && record.written.back() == '\r') record.written.pop_back();
  for (char& c : line) {
    if (c == '\t') c = ' ';
  }
  // Cut on the line as written; upper-casing changes no position.
  std::string written = line;
  ToUpperInPlace(line);
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return;
  size_t end = line.size();
  end = std::min(end, line.find(';', start));
  end = std::min(end, line.find('\r', start));
  if (end <= start) return;
  end = line.find_last_not_of(' ', end - 1) + 1;

  const size_t blank = line.find(' ', start);
  record.keyword = line.substr(start, std::min(blank, end) - start);
  if (blank < end) {
    const size_t from = line.find_first_not_of(' ', blank);
    std::string value = line.substr(from, end - from);
    std::string writtenValue = written.substr(from, end - from);
    SqueezeBlanks(value);
    SqueezeBlanks(writtenValue);
    record.value = std::move(value);
    record.writtenValue = std::move(writtenValue);
  }
  list.push_back(std::move(record));
}

// A byte order mark that an editor put before the first line is no part of it.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

ConfigList ReadConfigFile(Host& host, std::string& path) {
  ToUpperInPlace(path);
  host.Console(StringPrintf("Parsing config file %s\n", path.c_str()));
  ConfigList list;
  OpenFile config(host, path, OpenMode::kReadShared);
  if (!config.IsOpen()) {
    host.Console(StringPrintf("Can't open config file! Dos error %i\n", host.LastError()));
    return list;
  }
  // Lines of any length are taken whole: a long line is one record, never two.
  std::string pending;
  size_t searched = 0;  // bytes of pending known to hold no line feed
  int number = 0;
  bool atStart = true;
  BlockReader in(host, config.handle(), kReadBlock);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    pending.append(block);
    if (atStart) {
      // A read too short to tell waits for the next one.
      if (pending.size() < 3 && std::string_view(kByteOrderMark).starts_with(pending)) continue;
      if (pending.starts_with(kByteOrderMark)) pending.erase(0, 3);
      atStart = false;
    }
    size_t from = 0;
    for (size_t lf = pending.find('\n', searched); lf != std::string::npos;
         lf = pending.find('\n', from)) {
      AddLine(pending.substr(from, lf - from), ++number, list);
      from = lf + 1;
    }
    pending.erase(0, from);
    searched = pending.size();
  }
  if (!pending.empty()) AddLine(pending, ++number, list);
  config.Close();
  return list;
}

bool CheckKeywords(Host& host, const ConfigList& list) {
  for (const ConfigRecord& record : list) {
    bool known = false;
    for (const char* keyword : kKeywords) known = known || record.keyword == keyword;
    if (!known) {
      host.Console(
          StringPrintf("Unknown command ' %s ' in config file! RTFM!\n", record.keyword.c_str()));
      host.Console(ConfigLineText(record));
      return false;
    }
  }
  return true;
}

std::string ConfigLineText(const ConfigRecord& record) {
  // A misspelt NODE keyword may still carry a password.
  return StringPrintf("Config line %d: ", record.line) + NodeLineHidden(record.written) + "\n";
}

std::optional<std::string> ExpandVariable(Host& host, const std::string& value) {
  const size_t first = value.find('%');
  if (first == std::string::npos) return std::nullopt;
  const size_t second = value.find('%', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string name = value.substr(first + 1, second - first - 1);
  // The name as the line gives it after upper-casing, whichever text it is taken from.
  const std::optional<std::string> text = host.GetEnv(ToUpper(name));
  if (!text) {
    host.Console(StringPrintf("Variable %s not defined!\n", name.c_str()));
    return std::nullopt;
  }
  return value.substr(0, first) + *text + value.substr(second + 1);
}

void SqueezeBlanks(std::string& text) {
  std::string result;
  result.reserve(text.size());
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  for (; at < text.size(); ++at) {
    if (text[at] == ' ' && (at + 1 == text.size() || text[at + 1] == ' ')) continue;
    result += text[at];
  }
  text = std::move(result);
}

void ReleaseConfig(ConfigList& list) {
  list.clear();
  list.shrink_to_fit();
}

}  // namespace zelt
