// The parsed command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelt {

struct RunOptions {
  bool scan = false, kill = false, touch = false, view = false, del = false, check = false,
       move = false, stat = false;
  std::optional<int> statDays;  // -STAT <days>: only the nodes waiting longer
  bool json = false;            // -JSON: the one document of -STAT or -VIEW on standard output
  std::string viewNode, delNode, moveNode, movePath;
  std::optional<std::string> delNumber;  // the word as given
  std::string configPath;
  bool usage = false;    // an argument held a question mark, or asked for help
  bool version = false;  // --version: the banner is all
  // The first word that looks like an option and is none: nothing runs. Empty: none.
  std::string unknownOption;
};

// Takes the arguments after the program path, left to right; configPath holds the default.
RunOptions ParseCommandLine(const std::vector<std::string>& args, const std::string& configPath);
bool AnyMode(const RunOptions& options);

}  // namespace zelt
