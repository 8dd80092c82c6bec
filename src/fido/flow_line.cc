/*
 * Reads a flow line's mark from its first character and writes it back; "-" and "^" both read as
 * kDelete, but only "^" is written.
 */
#include "fido/flow_line.h"

namespace zelt {

FlowLine ParseFlowLine(const std::string& line) {
  FlowLine parsed;
  const char first = line.empty() ? '\0' : line[0];
  switch (first) {
    case '^':
    case '-':
      parsed.mark = FlowMark::kDelete;
      break;
    case '#':
      parsed.mark = FlowMark::kTruncate;
      break;
    case '~':
      parsed.mark = FlowMark::kSent;
      break;
    default:
      // An unmarked line keeps its first character, which belongs to the path; an empty line ends
      // here too.
      parsed.path = line;
      return parsed;
  }
  parsed.path = line.substr(1);
  return parsed;
}

std::string FormatFlowLine(FlowMark mark, const std::string& path) {
  switch (mark) {
    case FlowMark::kDelete:
      return "^" + path;
    case FlowMark::kTruncate:
      return "#" + path;
    case FlowMark::kSent:
      return "~" + path;
    case FlowMark::kKeep:
      break;
  }
  return path;
}

}  // namespace zelt
