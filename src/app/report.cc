#include "app/report.h"

namespace zelt {

namespace {

// A counter and the blanks that fill it to 6 characters; none from 6 characters on.
std::string Padded(int32_t counter) {
  std::string text = std::to_string(counter);
  return text + std::string(text.size() < 6 ? 6 - text.size() : 0, ' ');
}

}  // namespace

std::string MessagesLine(const RunCounters& c) {
  return "Total:" + Padded(c.messagesTotal) + "Killed:" + Padded(c.messagesKilled) +
         "Old killed:" + std::to_string(c.messagesOldKilled);
}

std::string FilesLine(const RunCounters& c) {
  return "Moved:" + Padded(c.filesMoved) + "Killed:" + Padded(c.filesKilled) +
         "Attach killed:" + Padded(c.attachesKilled) + "Touched:" + std::to_string(c.filesTouched);
}

}  // namespace zelt
