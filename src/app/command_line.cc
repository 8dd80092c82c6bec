#include "app/command_line.h"

#include <algorithm>
#include <cctype>

#include "fido/text.h"

namespace zelt {

namespace {

// A word of one to four decimal digits.
bool IsDecimal(const std::string& word) {
  return !word.empty() && word.size() <= 4 && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// Whether a mode seen so far still waits for a value, which may begin with "-".
bool TakesValue(const RunOptions& o) {
  return (o.view && o.viewNode.empty()) || (o.del && (o.delNode.empty() || !o.delNumber)) ||
         (o.move && (o.moveNode.empty() || o.movePath.empty()));
}

}  // namespace

RunOptions ParseCommandLine(const std::vector<std::string>& args, const std::string& configPath) {
  RunOptions options;
  options.configPath = configPath;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].find('?') != std::string::npos) {
      options.usage = true;
      return options;
    }
    const std::string word = ToUpper(args[i]);
    // The spellings a shell user tries first; "-?" needs quoting in most shells.
    if (word == "--HELP" || word == "-H") {
      options.usage = true;
      return options;
    }
    if (word == "--VERSION") {
      options.version = true;
      return options;
    }
    if (word == "-SCAN") {
      options.scan = true;
    } else if (word == "-KILL") {
      options.kill = true;
    } else if (word == "-TOUCH") {
      options.touch = true;
    } else if (word == "-VIEW") {
      options.view = true;
    } else if (word == "-DEL") {
      options.del = true;
    } else if (word == "-CHECK") {
      options.check = true;
    } else if (word == "-MOVE") {
      options.move = true;
    } else if (word == "-STAT") {
      options.stat = true;
      // A number right after it is the days a node may wait before it is listed.
      if (i + 1 < args.size() && IsDecimal(args[i + 1])) options.statDays = std::stoi(args[++i]);
    } else if (word == "-JSON") {
      options.json = true;
    } else if (word.starts_with("-") && !TakesValue(options)) {
      // A mistyped option would be taken for the configuration path; "./-NAME" still is one.
      options.unknownOption = word;
      return options;
    } else if (options.view && options.viewNode.empty()) {
      options.viewNode = word;
    } else if (options.del && options.delNode.empty()) {
      options.delNode = word;
    } else if (options.del && !options.delNumber) {
      options.delNumber = word;
    } else if (options.move && options.moveNode.empty()) {
      options.moveNode = word;
    } else if (options.move && options.movePath.empty()) {
      options.movePath = word;
    } else {
      options.configPath = word;
    }
  }
  return options;
}

bool AnyMode(const RunOptions& o) {
  return o.scan || o.kill || o.touch || o.view || o.del || o.check || o.move || o.stat;
}

}  // namespace zelt
