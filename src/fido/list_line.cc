/*
 * Gathers bytes in line_ until a line end arrives, then hands the line to the visitor; Feed may be
 * called piece by piece, with Finish after the last.
 */
#include "fido/list_line.h"

#include "fido/text.h"

namespace zelt {

bool ListLineSplitter::Feed(const char* data, size_t size) {
  size_t at = 0;
  if (afterCr_ && size > 0 && data[0] == '\n') at = 1;
  afterCr_ = false;
  while (at < size) {
    size_t end = at;
    while (end < size && data[end] != '\r' && data[end] != '\n') ++end;
    line_.append(data + at, end - at);
    if (end == size) break;
    if (data[end] == '\r') {
      if (end + 1 < size) {
        if (data[end + 1] == '\n') ++end;
      } else {
        // The pieces "A\r" and "\nB" must give "A" and "B", without an empty line between them.
        afterCr_ = true;
      }
    }
    at = end + 1;
    if (!Emit()) return false;
  }
  return true;
}

void ListLineSplitter::Finish() {
  if (!line_.empty()) Emit();
}

bool ListLineSplitter::Emit() {
  ToBeSentLine item;
  if (keepCase_) {
    item.text = line_;
    item.entry = line_;
  } else {
    item.text = ToUpper(line_);
    item.entry = item.text.substr(0, item.text.find(' '));
  }
  line_.clear();
  return visit_(item);
}

void SplitToBeSentLines(const std::string& bytes,
                        const std::function<bool(const ToBeSentLine&)>& visit, bool keepCase) {
  ListLineSplitter splitter(visit, keepCase);
  // After a stop Finish is skipped, so visit is not called again.
  if (splitter.Feed(bytes.data(), bytes.size())) splitter.Finish();
}

}  // namespace zelt
