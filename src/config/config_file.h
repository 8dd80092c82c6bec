// The keyword file reader: lines into (keyword, value) records, %NAME% expansion.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelt {

class Host;

struct ConfigRecord {
  std::string keyword;               // upper case
  std::optional<std::string> value;  // upper case, blanks squeezed; none without a blank
  // The value in the case the file writes it, blanks squeezed: names the host creates.
  std::optional<std::string> writtenValue;
  int line = 0;         // line number in the file, from 1
  std::string written;  // the whole line as the file holds it, without its line end
};

using ConfigList = std::vector<ConfigRecord>;

// Upper-cases path in place, announces it on the console and reads the file.
ConfigList ReadConfigFile(Host& host, std::string& path);
// True when every keyword is known; otherwise reports the first unknown one.
bool CheckKeywords(Host& host, const ConfigList& list);
// "Config line <n>: <the line as written>\n" with every robot password hidden, so that an
// error names the line that caused it.
std::string ConfigLineText(const ConfigRecord& record);
// The value with its first %NAME% replaced by the environment's text, or none.
std::optional<std::string> ExpandVariable(Host& host, const std::string& value);
// Leading and trailing blanks dropped, runs of blanks made one.
void SqueezeBlanks(std::string& text);
void ReleaseConfig(ConfigList& list);

}  // namespace zelt
