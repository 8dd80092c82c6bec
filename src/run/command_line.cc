/*
 * Turns the argument words into RunOptions, where modes may be combined and AnyMode tells whether
 * one was given. IsNodeText checks the form of a node text; the parser does not call it, so
 * viewNode, delNode and moveNode hold whatever word was typed.
 */
#include "run/command_line.h"

#include <cctype>
#include <regex>

#include "fido/text.h"

namespace zelt {

// A word that is no option fills the first open value of the modes seen so far, else it becomes
// the configuration path, the last one winning. "-del 5020/1 3 my.cfg" gives node 5020/1, number 3
// and path MY.CFG.
RunOptions ParseCommandLine(const std::vector<std::string>& args, const std::string& configPath) {
  RunOptions options;
  options.configPath = configPath;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].find('?') != std::string::npos) {
      options.usage = true;
      return options;
    }
    const std::string word = ToUpper(args[i]);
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
  return o.scan || o.kill || o.touch || o.view || o.del || o.check || o.move;
}

bool IsNodeText(const std::string& text) {
  // The full form and its short forms: 2:5020/1.5, 5020/1, 1, .5 and their mixes.
  static const std::regex kNode(R"(^(((\d+:)?\d+/)?\d+)?(\.\d+)?$)");
  // Every part of the pattern is optional, so it would match an empty text too.
  return !text.empty() && text.size() <= 29 && std::regex_match(text, kNode);
}

}  // namespace zelt
