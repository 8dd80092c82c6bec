// A line of a binkd flow file: a host path, after a mark that tells what the mailer does with
// the file once it is sent, or that it has been sent.
#pragma once

#include <string>

namespace zelt {

enum class FlowMark {
  kKeep,      // no mark: the file stays where it lies
  kDelete,    // "^" (or "-"): the file is deleted once sent
  kTruncate,  // "#": the file is cut to nothing once sent, and stays
  // "~": the mailer has sent it. binkd writes the mark over the line's first character, so
  // the rest names no file for sure (a plain line's leading "/" is gone).
  kSent,
};

struct FlowLine {
  FlowMark mark = FlowMark::kKeep;
  std::string path;  // the host path, as the line holds it
};

FlowLine ParseFlowLine(const std::string& line);
// The line for a file: "^" + path for one that goes with its sending, else path alone.
std::string FormatFlowLine(FlowMark mark, const std::string& path);

}  // namespace zelt
