/*
 * Keeps a box's list of files to send by rewriting it whole. Adding a line reads the old list into
 * memory, then copies it through a writer with the new line put in its place; taking a line back
 * copies the others and leaves that one out. The index reported by the first function is what the
 * second needs to find the line again. Both return 0 or -1.
 */
#include "scan/put_in_tobesent.h"

#include <vector>

#include "base/tobesent.h"
#include "config/settings.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"
#include "scan/arcmail.h"

namespace zelt {

namespace {

constexpr const char* kPacketMark = "58ZELT58.PKT";

void LogListError(RunContext& ctx, int step, int error) {
  LogLine(ctx, StringPrintf("Can't put file to TOBESENT.$$$!(%d) Error %d\r\n", step, error));
}

}  // namespace

std::string PacketLine(const std::string& box) {
  return "^" + ToUpper(box) + "\\" + kPacketMark;
}

// The index stays -1 when no line is put in: on failure, when the entry is listed already, and
// when the packet line already heads the list.
int PutInTobesent(RunContext& ctx, const std::string& box, const std::string& entry, int mode,
                  int64_t* lineIndex) {
  Host& host = ctx.host;
  if (lineIndex != nullptr) *lineIndex = -1;
  LogDebug(ctx, "Put file " + entry + "in tobesent\r\n");
  const std::string listPath = box + "\\" + kToBeSentName;
  const int list = host.Open(listPath, OpenMode::kReadWriteCreate);
  if (list < 0) {
    LogListError(ctx, 1, host.LastError());
    return -1;
  }
  const std::string newLine = mode == kPutPacket ? PacketLine(box) : entry;
  const std::string wanted = ToUpper(newLine);
  std::vector<std::string> lines;
  bool held = false;
  const bool read = ReadToBeSentLines(ctx, list, [&](const ToBeSentLine& line) {
    held = held || (mode != kPutPacket && line.text == wanted);
    lines.push_back(line.text);
    return true;
  });
  // Taken before Close, which could replace the host's last error.
  const int readError = read ? 0 : host.LastError();
  host.Close(list);
  if (!read) {
    LogListError(ctx, 1, readError);
    return -1;
  }
  // A line listed twice makes the mailer send the file twice: what is listed stays listed.
  if (held) return 0;

  ToBeSentWriter writer(ctx);
  if (!writer.Open()) {
    LogListError(ctx, 2, writer.error());
    return -1;
  }
  bool inserted = false;
  int64_t at = -1;
  auto insert = [&]() {
    at = static_cast<int64_t>(writer.lines());
    inserted = true;
    return writer.Add(newLine);
  };
  for (const std::string& line : lines) {
    if (line.find(kPacketMark) != std::string::npos) {
      if (mode == kPutPacket) inserted = true;
    } else if (mode == kPutPacket && !inserted) {
      if (!insert()) break;
    } else if (!inserted) {
      if (ctx.settings.SORT == kSortArc) {
        // A new arcmail line goes before the first line that is not arcmail: mail, file becomes
        // mail, new, file, with index 1.
        if (!IsArcmail(ctx, line) && IsArcmail(ctx, newLine) && !insert()) break;
      } else if (ctx.settings.SORT == kSortFile) {
        // The new line, whatever its own kind, goes before the first arcmail line.
        if (IsArcmail(ctx, line) && !insert()) break;
      }
    }
    if (!writer.Add(line)) break;
  }
  if (!inserted) insert();
  if (writer.failed() || !writer.Commit(listPath)) {
    LogListError(ctx, 2, writer.error());
    return -1;
  }
  if (lineIndex != nullptr) *lineIndex = at;
  return 0;
}

int TakeBackFromTobesent(RunContext& ctx, const std::string& box, int64_t lineIndex,
                         const std::string& line) {
  Host& host = ctx.host;
  const std::string listPath = box + "\\" + kToBeSentName;
  const int list = host.Open(listPath, OpenMode::kReadShared);
  if (list < 0) return -1;
  ToBeSentWriter writer(ctx);
  if (!writer.Open()) {
    host.Close(list);
    return -1;
  }
  const std::string wanted = ToUpper(line);
  int64_t index = 0;
  bool dropped = false;
  const bool read = ReadToBeSentLines(ctx, list, [&](const ToBeSentLine& item) {
    // Index and text must both match, so a list changed in the meantime loses no other line. The
    // index advances even when the text differs. An index of -1 matches nothing, and the list is
    // then left as it is.
    if (index++ == lineIndex && item.text == wanted) {
      dropped = true;
      return true;
    }
    return writer.Add(item.text);
  });
  host.Close(list);
  if (!read || writer.failed()) return -1;
  if (!dropped) return 0;
  return writer.Commit(listPath) ? 0 : -1;
}

}  // namespace zelt
