#include "store/put_in_tobesent.h"

#include <optional>
#include <vector>

#include "config/settings.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/arcmail.h"
#include "store/node_paths.h"
#include "store/node_session.h"
#include "store/tobesent.h"
#include "store/tobesent_image.h"

namespace zelt {

namespace {

void LogListError(RunContext& ctx, int step, int error) {
  LogLine(ctx, StringPrintf("Can't put file to TOBESENT.$$$!(%d) Error %d\r\n", step, error));
}

enum LineKind : uint8_t { kPlainLine = 0, kPacketMarkLine = 1, kArcmailLine = 2 };

uint8_t KindOfLine(RunContext& ctx, const std::string& line) {
  if (line.find(BoxPacketMark()) != std::string::npos) return kPacketMarkLine;
  return IsArcmail(ctx, line) ? kArcmailLine : kPlainLine;
}

// Where the SORT rule puts a new line of the given kind: before the line at the index given,
// lines.size() for the end, or none when the list takes no new line (a packet line that is
// already on top).
std::optional<size_t> InsertionPoint(RunContext& ctx, const std::vector<uint8_t>& kinds, int mode,
                                     uint8_t newKind) {
  if (mode == kPutPacket) {
    if (!kinds.empty() && kinds[0] == kPacketMarkLine) return std::nullopt;
    return 0;
  }
  const int sort = ctx.settings.SORT;
  const bool looks = (sort == kSortArc && newKind == kArcmailLine) || sort == kSortFile;
  if (!looks) return kinds.size();
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == kPacketMarkLine) continue;
    if (sort == kSortArc ? kinds[i] != kArcmailLine : kinds[i] == kArcmailLine) return i;
  }
  return kinds.size();
}

// The list that the image knows, with the new line at its place, written through TMP.
bool RewriteFromImage(RunContext& ctx, const std::string& listPath, ToBeSentImage& image,
                      std::optional<size_t> at, const std::string& newLine, uint8_t newKind) {
  ToBeSentWriter writer(ctx);
  if (!writer.Open()) {
    LogListError(ctx, 2, writer.error());
    return false;
  }
  for (size_t i = 0; i <= image.lines.size(); ++i) {
    if (at && *at == i) writer.Add(newLine);
    if (i < image.lines.size()) writer.Add(image.lines[i]);
  }
  if (writer.failed() || !writer.Commit(listPath)) {
    LogListError(ctx, 2, writer.error());
    // Whether the old list or the new one stands is not known for sure.
    image.Forget();
    return false;
  }
  if (at) image.Add(*at, newLine, newKind);
  image.size = static_cast<int64_t>(image.Encoded().size());
  image.canonical = true;
  return true;
}

// PutInTobesent with the list known from this run: a line that goes to the end of a list in
// the form a rewrite gives is appended in one write, cut back again when the write fell short;
// any other change is a rewrite through TMP as ever.
int PutThroughImage(RunContext& ctx, const std::string& listPath, int list, ToBeSentImage& image,
                    int mode, const std::string& newLine, int64_t* lineIndex) {
  Host& host = ctx.host;
  const int64_t size = host.Seek(list, 0, SeekFrom::kEnd);
  if (!image.loaded || size != image.size) {
    if (size < 0 || !image.Load(ctx, list, KindOfLine)) {
      const int error = host.LastError();
      host.Close(list);
      image.Forget();
      LogListError(ctx, 1, error);
      return -1;
    }
  }
  // A line listed twice makes the mailer send the file twice: what is listed stays listed.
  if (mode != kPutPacket && image.texts.count(newLine) > 0) {
    host.Close(list);
    return 0;
  }
  const uint8_t newKind = KindOfLine(ctx, newLine);
  const std::optional<size_t> at = InsertionPoint(ctx, image.kinds, mode, newKind);
  if (!at && image.canonical) {
    host.Close(list);
    return 0;
  }
  if (at && *at == image.lines.size() && image.canonical) {
    const std::string bytes = newLine + "\r\n";
    const int32_t want = static_cast<int32_t>(bytes.size());
    int32_t put = -1;
    if (host.Seek(list, image.size, SeekFrom::kStart) == image.size) {
      put = host.Write(list, bytes.data(), want);
    }
    if (put == want) {
      host.Close(list);
      image.Add(*at, newLine, newKind);
      if (lineIndex != nullptr) *lineIndex = static_cast<int64_t>(*at);
      return 0;
    }
    const int error = put < 0 ? host.LastError() : dos_error::kDiskFull;
    // The mailer must never find a line cut short.
    if (put > 0 && host.Truncate(list, image.size) != 0) image.Forget();
    host.Close(list);
    LogListError(ctx, 2, error);
    return -1;
  }
  host.Close(list);
  if (!RewriteFromImage(ctx, listPath, image, at, newLine, newKind)) return -1;
  if (lineIndex != nullptr && at) *lineIndex = static_cast<int64_t>(*at);
  return 0;
}

}  // namespace

std::string PacketLine(const std::string& box) {
  return "^" + ToUpper(box) + "\\" + BoxPacketMark();
}

int PutInTobesent(RunContext& ctx, const std::string& box, const std::string& entry, int mode,
                  int64_t* lineIndex, NodeSession* session) {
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
  if (session != nullptr) {
    return PutThroughImage(ctx, listPath, list, session->listImages.byPath[listPath], mode, wanted,
                           lineIndex);
  }
  std::vector<std::string> lines;
  bool held = false;
  const bool read = ReadToBeSentLines(ctx, list, [&](const ToBeSentLine& line) {
    held = held || (mode != kPutPacket && line.text == wanted);
    lines.push_back(line.text);
    return true;
  });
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
    if (line.find(BoxPacketMark()) != std::string::npos) {
      if (mode == kPutPacket) inserted = true;
    } else if (mode == kPutPacket && !inserted) {
      if (!insert()) break;
    } else if (!inserted) {
      if (ctx.settings.SORT == kSortArc) {
        if (!IsArcmail(ctx, line) && IsArcmail(ctx, newLine) && !insert()) break;
      } else if (ctx.settings.SORT == kSortFile) {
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
                         const std::string& line, NodeSession* session) {
  Host& host = ctx.host;
  const std::string listPath = box + "\\" + kToBeSentName;
  if (session != nullptr) session->listImages.byPath.erase(listPath);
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
