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
};

using ConfigList = std::vector<ConfigRecord>;

// Upper-cases path in place, announces it on the console and reads the file.
ConfigList ReadConfigFile(Host& host, std::string& path);
// True when every keyword is known; otherwise reports the first unknown one.
bool CheckKeywords(Host& host, const ConfigList& list);
// The value with its first %NAME% replaced by the environment's text, or none.
std::optional<std::string> ExpandVariable(Host& host, const std::string& value);
// Leading and trailing blanks dropped, runs of blanks made one.
void SqueezeBlanks(std::string& text);
void ReleaseConfig(ConfigList& list);

}  // namespace zelt
