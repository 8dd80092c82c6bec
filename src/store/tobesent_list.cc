#include "store/tobesent_list.h"

#include "config/settings.h"
#include "fido/file_names.h"
#include "platform/block_reader.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/run_context.h"
#include "store/arcmail.h"
#include "store/node_paths.h"
#include "store/tobesent.h"

namespace zelt {

namespace {

constexpr int32_t kReadBlock = 65536;

}  // namespace

uint8_t KindOfLine(RunContext& ctx, const std::string& line) {
  if (line.find(BoxPacketMark()) != std::string::npos) return kPacketMarkLine;
  return IsArcmail(ctx, line) ? kArcmailLine : kPlainLine;
}

std::optional<size_t> InsertionPoint(RunContext& ctx, const ListOrder& order, int mode) {
  if (mode == kPutPacket) {
    if (order.size > 0 && order.isPacketLine(0)) return std::nullopt;
    return 0;
  }
  const int sort = ctx.settings.SORT;
  if (sort != kSortArc && sort != kSortFile) return order.size;
  for (size_t i = 0; i < order.size; ++i) {
    if (order.isPacketLine(i)) continue;
    if (sort == kSortArc ? !order.isArcmail(i) && order.newIsArcmail() : order.isArcmail(i)) {
      return i;
    }
  }
  return order.size;
}

bool ToBeSentList::Load(RunContext& ctx, int handle) {
  Forget();
  Host& host = ctx.host;
  if (host.Seek(handle, 0, SeekFrom::kStart) != 0) return false;
  std::string raw;
  BlockReader in(host, handle, kReadBlock);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    raw.append(block);
  }
  if (in.failed()) return false;
  SplitToBeSentLines(raw, [&](const ToBeSentLine& line) {
    lines.push_back(line.text);
    texts.insert(line.text);
    kinds.push_back(KindOfLine(ctx, line.text));
    return true;
  });
  size = static_cast<int64_t>(raw.size());
  canonical = Encoded() == raw;
  loaded = true;
  return true;
}

std::string ToBeSentList::Encoded() const {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

void ToBeSentList::Add(size_t at, const std::string& line, uint8_t kind) {
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  kinds.insert(kinds.begin() + static_cast<std::ptrdiff_t>(at), kind);
  texts.insert(line);
  size += static_cast<int64_t>(line.size()) + 2;
}

std::optional<size_t> ToBeSentList::InsertionPoint(RunContext& ctx, int mode,
                                                   uint8_t newKind) const {
  // Under SORT ARC a line that is no bundle goes to the end whatever the list holds: a walk
  // of a long list for every line would make a box's day cost the square of its lines.
  if (mode != kPutPacket && ctx.settings.SORT == kSortArc && newKind != kArcmailLine) {
    return kinds.size();
  }
  ListOrder order;
  order.size = kinds.size();
  order.isPacketLine = [this](size_t i) { return kinds[i] == kPacketMarkLine; };
  order.isArcmail = [this](size_t i) { return kinds[i] == kArcmailLine; };
  order.newIsArcmail = [newKind] { return newKind == kArcmailLine; };
  return zelt::InsertionPoint(ctx, order, mode);
}

ToBeSentList::Written ToBeSentList::Rewrite(RunContext& ctx, const std::string& listPath,
                                            const std::function<std::optional<size_t>()>& place,
                                            const std::string& newLine) const {
  Written written;
  ToBeSentWriter writer(ctx);
  if (!writer.Open()) {
    written.error = writer.error();
    return written;
  }
  written.begun = true;
  const std::optional<size_t> at = place();
  for (size_t i = 0; i <= lines.size(); ++i) {
    if (at && *at == i && !writer.Add(newLine)) break;
    if (i < lines.size() && !writer.Add(lines[i])) break;
  }
  if (writer.failed() || !writer.Commit(listPath)) {
    written.error = writer.error();
    return written;
  }
  written.at = at;
  return written;
}

int ToBeSentList::Append(RunContext& ctx, int handle, const std::string& line, uint8_t kind) {
  Host& host = ctx.host;
  const std::string bytes = line + "\r\n";
  const int32_t want = static_cast<int32_t>(bytes.size());
  // An append-mode write: the line lands at the end the list has now, also when the mailer
  // shortened it since its size was read (a remembered offset would leave a gap of NULs).
  const int32_t put = host.Write(handle, bytes.data(), want);
  if (put == want) {
    Add(lines.size(), line, kind);
    return 0;
  }
  const int error = put < 0 ? host.LastError() : dos_error::kDiskFull;
  // The mailer must never find a line cut short: the part written goes again.
  const int64_t end = put > 0 ? host.Seek(handle, 0, SeekFrom::kCurrent) : -1;
  if (put > 0 && (end < put || host.Truncate(handle, end - put) != 0)) Forget();
  return error;
}

ListCutResult CutList(RunContext& ctx, const std::string& listPath, const ListCut& cut,
                      int* openError) {
  Host& host = ctx.host;
  OpenFile list(host, listPath, OpenMode::kReadShared);
  if (!list.IsOpen()) {
    if (openError != nullptr) *openError = host.LastError();
    return ListCutResult::kNoList;
  }
  ToBeSentWriter writer(ctx);
  if (!writer.Open()) {
    list.Close();
    return ListCutResult::kFailed;
  }
  bool dropped = false;
  const bool read = ReadToBeSentLines(ctx, list.handle(), [&](const ToBeSentLine& line) {
    const std::optional<std::string> kept = cut.keep(line);
    if (!kept) {
      dropped = true;
      return true;
    }
    return writer.Add(*kept);
  });
  list.Close();
  // A list read or written only in part would lose the lines after the failure.
  if (!read || writer.failed()) return ListCutResult::kFailed;
  if (!dropped && cut.leaveWhenWhole) {
    writer.Abandon();
    return ListCutResult::kDone;
  }
  if (writer.lines() > 0 || !cut.deleteWhenEmpty) {
    if (!writer.Commit(listPath)) return ListCutResult::kFailed;
  } else {
    writer.Abandon();
    if (host.Delete(listPath) != 0 && !cut.gone(host.LastError())) {
      return ListCutResult::kFailed;
    }
  }
  return ListCutResult::kDone;
}

}  // namespace zelt
