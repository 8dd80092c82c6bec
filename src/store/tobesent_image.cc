/*
 * Loads a box's list into memory and keeps lines, kinds, texts and size in step as lines are
 * added. It writes no file itself: Add only records a change to the list.
 */
#include "store/tobesent_image.h"

#include "platform/host.h"
#include "run/run_context.h"
#include "store/tobesent.h"

namespace zelt {

namespace {

constexpr int32_t kReadBlock = 65536;

}  // namespace

bool ToBeSentImage::Load(RunContext& ctx, int handle, KindOf kindOf) {
  // Cleared first, so a failed seek or read leaves loaded false and no old lines.
  Forget();
  Host& host = ctx.host;
  if (host.Seek(handle, 0, SeekFrom::kStart) != 0) return false;
  std::string raw;
  std::vector<char> block(kReadBlock);
  for (;;) {
    const int32_t got = host.Read(handle, block.data(), kReadBlock);
    if (got < 0) return false;
    if (got == 0) break;
    raw.append(block.data(), static_cast<size_t>(got));
  }
  SplitToBeSentLines(raw, [&](const ToBeSentLine& line) {
    lines.push_back(line.text);
    texts.insert(line.text);
    kinds.push_back(kindOf(ctx, line.text));
    return true;
  });
  size = static_cast<int64_t>(raw.size());
  // False, for example, when the last line lacks its CR LF, since Encoded ends each line with one.
  canonical = Encoded() == raw;
  loaded = true;
  return true;
}

std::string ToBeSentImage::Encoded() const {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

// at may be at most lines.size(). The 2 added to size is the CR LF.
void ToBeSentImage::Add(size_t at, const std::string& line, uint8_t kind) {
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  kinds.insert(kinds.begin() + static_cast<std::ptrdiff_t>(at), kind);
  texts.insert(line);
  size += static_cast<int64_t>(line.size()) + 2;
}

}  // namespace zelt
