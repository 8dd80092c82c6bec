// The lines by which a mode reports a failure: a run that wrote one ends with status 1 under
// EXITCODES. The README's table of failures lists the same beginnings.
#pragma once

#include <string>

namespace zelt {

// True when a console or log line (without its stamp) tells of a failure.
bool IsFailureLine(const std::string& text);

}  // namespace zelt
