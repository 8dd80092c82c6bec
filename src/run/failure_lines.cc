#include "run/failure_lines.h"

namespace zelt {

namespace {

// How every failure line of the modes begins.
constexpr const char* kFailureBeginnings[] = {
    "Can't ",          "Bad node address", "Bad attach number", "No attach ",
    "No enough disk",  "No disk space",    "File not found",    "Zelt file processor error",
    "No free arcmail", "Path '",           "Target directory",
};

}  // namespace

bool IsFailureLine(const std::string& text) {
  for (const char* beginning : kFailureBeginnings) {
    if (text.starts_with(beginning)) return true;
  }
  return false;
}

}  // namespace zelt
