#include "store/tobesent_list.h"

#include <vector>

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/flow_line.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/directory_search.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/arcmail.h"
#include "store/file_ops.h"
#include "store/node_paths.h"
#include "store/packet_file.h"
#include "store/tobesent_writer.h"

namespace zelt {

namespace {

constexpr size_t kLineReadBlock = 16384;
constexpr size_t kImageReadBlock = 65536;

// What says that a list, or the directory it would lie in, is not there.
bool Gone(int error) {
  return dos_error::IsMissingFile(error) || error == dos_error::kNoMoreFiles ||
         error == dos_error::kPathNotFound;
}

// The list's directory, as the log names a box: no trailing backslash.
std::string DirectoryKeyOf(const std::string& listPath) {
  std::string directory = DirectoryPart(listPath);
  if (directory.size() > 3 && directory.back() == '\\') directory.pop_back();
  return directory;
}

void LogListError(RunContext& ctx, int step, int error) {
  LogLine(ctx, StringPrintf("Can't put file to TOBESENT.$$$!(%d) Error %d\r\n", step, error));
}

// What the SORT rule asks of a list's lines, each asked only when the rule needs it, in the
// order it goes through them: a list read once has its kinds told only where they count.
struct ListOrder {
  size_t size = 0;
  std::function<bool(size_t)> isPacketLine;
  std::function<bool(size_t)> isArcmail;
  std::function<bool()> newIsArcmail;
};

// Where the SORT rule puts a new line: before the line at the index given, size for the end,
// or none when the list takes no new line (a packet line that is already on top).
std::optional<size_t> InsertionPoint(RunContext& ctx, const ListOrder& order, PutMode mode) {
  if (mode == PutMode::kPacket) {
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

}  // namespace

LineKind KindOfLine(RunContext& ctx, const std::string& line) {
  if (line.find(BoxPacketMark()) != std::string::npos) return LineKind::kPacketMark;
  return IsArcmail(ctx, line) ? LineKind::kArcmail : LineKind::kPlain;
}

bool ReadToBeSentLines(RunContext& ctx, int handle,
                       const std::function<bool(const ToBeSentLine&)>& visit, bool keepCase) {
  BlockReader in(ctx.host, handle, kLineReadBlock);
  ListLineSplitter splitter(visit, keepCase);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    if (!splitter.Feed(block.data(), block.size())) return true;
  }
  if (in.failed()) return false;
  splitter.Finish();
  return true;
}

ToBeSentList::ToBeSentList(RunContext& ctx, const BoxPaths& paths, ListUse use)
    : ctx_(ctx),
      use_(use),
      box_(paths.box),
      path_(paths.list),
      packet_(paths.packet),
      flow_(paths.flow),
      held_(ctx.host, -1) {}

ToBeSentLine ToBeSentList::Decoded(ToBeSentLine line) const {
  if (!flow_) return line;
  const FlowLine parsed = ParseFlowLine(line.text);
  // A line the mailer has sent names nothing that waits.
  if (parsed.mark == FlowMark::kSent || parsed.path.empty()) {
    line.entry.clear();
    return line;
  }
  line.entry =
      (parsed.mark == FlowMark::kDelete ? "^" : "") + ToUpper(ctx_.host.DosPath(parsed.path));
  return line;
}

bool ToBeSentList::ReadLines(int handle, const std::function<bool(const ToBeSentLine&)>& visit) {
  if (!flow_) return ReadToBeSentLines(ctx_, handle, visit);
  return ReadToBeSentLines(
      ctx_, handle, [&](const ToBeSentLine& line) { return visit(Decoded(line)); }, true);
}

const std::string& ToBeSentList::KeyOf(const ToBeSentLine& line) const {
  return flow_ ? line.entry : line.text;
}

const std::string& ToBeSentList::KeyAt(size_t i) const {
  return flow_ ? image_.entries[i] : image_.lines[i];
}

std::optional<std::string> ToBeSentList::LineFor(const std::string& key) {
  if (!flow_) return key;
  const bool owned = !key.empty() && key[0] == '^';
  const std::optional<std::string> path = ctx_.host.HostPath(owned ? key.substr(1) : key);
  if (!path) {
    LogListError(ctx_, 1,
                 ctx_.host.LastError() != 0 ? ctx_.host.LastError() : dos_error::kPathNotFound);
    return std::nullopt;
  }
  return FormatFlowLine(owned ? FlowMark::kDelete : FlowMark::kKeep, *path);
}

void ToBeSentList::Forget() {
  image_ = Image();
}

bool ToBeSentList::Load() {
  Forget();
  Host& host = ctx_.host;
  if (host.Seek(held_.handle(), 0, SeekFrom::kStart) != 0) return false;
  std::string raw;
  BlockReader in(host, held_.handle(), kImageReadBlock);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    raw.append(block);
  }
  if (in.failed()) return false;
  SplitToBeSentLines(
      raw,
      [&](const ToBeSentLine& read) {
        // T-Mail's lines are their own entries: no copy of them is made.
        ToBeSentLine decoded;
        if (flow_) decoded = Decoded(read);
        const ToBeSentLine& line = flow_ ? decoded : read;
        image_.lines.push_back(line.text);
        if (flow_) image_.entries.push_back(line.entry);
        const std::string& key = KeyOf(line);
        if (!key.empty()) image_.texts.insert(key);
        image_.kinds.push_back(key.empty() ? LineKind::kPlain : KindOfLine(ctx_, key));
        return true;
      },
      flow_);
  image_.size = static_cast<int64_t>(raw.size());
  image_.canonical = Encoded() == raw;
  image_.loaded = true;
  return true;
}

std::string ToBeSentList::Encoded() const {
  std::string bytes;
  for (const std::string& line : image_.lines) {
    bytes += line;
    bytes += LineEnd();
  }
  return bytes;
}

void ToBeSentList::Add(size_t at, const std::string& key, const std::string& line, LineKind kind) {
  image_.lines.insert(image_.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  if (flow_) image_.entries.insert(image_.entries.begin() + static_cast<std::ptrdiff_t>(at), key);
  image_.kinds.insert(image_.kinds.begin() + static_cast<std::ptrdiff_t>(at), kind);
  image_.texts.insert(key);
  image_.size += static_cast<int64_t>(line.size() + std::char_traits<char>::length(LineEnd()));
}

std::optional<size_t> ToBeSentList::PlaceFor(PutMode mode, LineKind newKind) const {
  const std::vector<LineKind>& kinds = image_.kinds;
  if (mode == PutMode::kPacket) {
    if (!kinds.empty() && kinds[0] == LineKind::kPacketMark) return std::nullopt;
    // binkd sends what its flow file names: a packet named twice would be sent twice.
    if (flow_ && image_.texts.count(PacketKey()) > 0) return std::nullopt;
    return 0;
  }
  const int sort = ctx_.settings.SORT;
  // Under SORT ARC a line that is no bundle goes to the end whatever the list holds.
  if (sort == kSortArc && newKind != LineKind::kArcmail) return kinds.size();
  if (sort != kSortArc && sort != kSortFile) return kinds.size();
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == LineKind::kPacketMark) continue;
    if (sort == kSortArc ? kinds[i] != LineKind::kArcmail : kinds[i] == LineKind::kArcmail) {
      return i;
    }
  }
  return kinds.size();
}

int ToBeSentList::Append(const std::string& key, const std::string& line, LineKind kind) {
  Host& host = ctx_.host;
  const int handle = held_.handle();
  const std::string bytes = line + LineEnd();
  const int32_t want = static_cast<int32_t>(bytes.size());
  // An append-mode write: the line lands at the end the list has now, also when the mailer
  // shortened it since its size was read (a remembered offset would leave a gap of NULs).
  const int32_t put = host.Write(handle, bytes.data(), want);
  if (put == want) {
    Add(image_.lines.size(), key, line, kind);
    return 0;
  }
  const int error = put < 0 ? host.LastError() : dos_error::kDiskFull;
  // The mailer must never find a line cut short: the part written goes again.
  const int64_t end = put > 0 ? host.Seek(handle, 0, SeekFrom::kCurrent) : -1;
  if (put > 0 && (end < put || host.Truncate(handle, end - put) != 0)) Forget();
  return error;
}

std::optional<ToBeSentList::Placed> ToBeSentList::WriteAnew(
    const std::function<std::optional<size_t>()>& place, const std::string& line) {
  ToBeSentWriter writer = flow_ ? ToBeSentWriter(ctx_, path_) : ToBeSentWriter(ctx_);
  if (!writer.Open()) {
    LogListError(ctx_, 2, writer.error());
    return std::nullopt;
  }
  // Asked once the scratch list is open.
  const std::optional<size_t> at = place();
  const std::vector<std::string>& lines = image_.lines;
  for (size_t i = 0; i <= lines.size(); ++i) {
    if (at && *at == i && !writer.Add(line)) break;
    if (i < lines.size() && !writer.Add(lines[i])) break;
  }
  if (writer.failed() || !writer.Commit(path_)) {
    LogListError(ctx_, 2, writer.error());
    // Whether the old list or the new one stands is not known for sure.
    Forget();
    return std::nullopt;
  }
  return Placed{at};
}

bool ToBeSentList::RewriteWith(std::optional<size_t> at, const std::string& key,
                               const std::string& line, LineKind kind) {
  if (!WriteAnew([at] { return at; }, line)) return false;
  if (at) Add(*at, key, line, kind);
  image_.size = static_cast<int64_t>(Encoded().size());
  image_.canonical = true;
  return true;
}

// With the list open under held_ at the given size (-1 when it could not be told): a line that
// goes to the end of a list in the form a rewrite gives is appended in one write; any other
// change is a rewrite through TMP. held_ stays open for the next line while the list stands.
ListPut ToBeSentList::PutThroughImage(int64_t size, PutMode mode, const std::string& key,
                                      const std::string& line, bool& appended) {
  appended = false;
  if (!image_.loaded || size != image_.size) {
    if (size < 0 || !Load()) {
      const int error = ctx_.host.LastError();
      held_.Close();
      Forget();
      LogListError(ctx_, 1, error);
      return {};
    }
  }
  // A line listed twice makes the mailer send the file twice: what is listed stays listed.
  if (mode != PutMode::kPacket && image_.texts.count(key) > 0) return {PutOutcome::kListed};
  const LineKind kind = KindOfLine(ctx_, key);
  const std::optional<size_t> at = PlaceFor(mode, kind);
  if (!at && image_.canonical) return {PutOutcome::kListed};
  if (at && *at == image_.lines.size() && image_.canonical) {
    const int error = Append(key, line, kind);
    if (error == 0) {
      appended = true;
      return {PutOutcome::kAdded, *at};
    }
    held_.Close();
    LogListError(ctx_, 2, error);
    return {};
  }
  // The rewrite puts another file under the name: the handle would hold the old one.
  held_.Close();
  if (!RewriteWith(at, key, line, kind)) return {};
  if (!at) return {PutOutcome::kListed};
  return {PutOutcome::kAdded, *at};
}

ListPut ToBeSentList::NotOpened() {
  const int error = ctx_.host.LastError();
  LogListError(ctx_, 1, error);
  // Not a list that is missing: a box that could not be looked at, whose list may stand.
  if (!dos_error::IsMissingFile(error) && error != dos_error::kPathNotFound) {
    LogLine(ctx_, StringPrintf("Can't read box %s, error %d: nothing listed in it\r\n",
                               box_.c_str(), error));
  }
  return {};
}

// True when the list is as this object last knew it (one look at its size tells) and its
// packet line stands where it goes: a letter put into the packet then needs no list work.
bool ToBeSentList::PacketLineStands() {
  if (!image_.loaded || !image_.canonical) return false;
  if (PlaceFor(PutMode::kPacket, LineKind::kPacketMark)) return false;
  DirectorySearch search(ctx_.host, path_, kAttrNormal);
  return search.Status() == 0 && static_cast<int64_t>(search.Entry().size) == image_.size;
}

// The list read line by line and written anew with the line at its place.
ListPut ToBeSentList::PutOnce(const std::string& key, const std::string& line, PutMode mode) {
  Host& host = ctx_.host;
  OpenFile list(host, path_, OpenMode::kReadAppendCreate);
  if (!list.IsOpen()) return NotOpened();
  Forget();
  bool listed = false;
  const bool read = ReadLines(list.handle(), [&](const ToBeSentLine& item) {
    const std::string& itemKey = KeyOf(item);
    // binkd sends what its flow file names: a packet named twice would be sent twice.
    listed = listed || ((mode != PutMode::kPacket || flow_) && itemKey == key);
    image_.lines.push_back(item.text);
    if (flow_) image_.entries.push_back(item.entry);
    return true;
  });
  const int readError = read ? 0 : host.LastError();
  list.Close();
  if (!read) {
    Forget();
    LogListError(ctx_, 1, readError);
    return {};
  }
  // A line listed twice makes the mailer send the file twice: what is listed stays listed.
  if (listed) {
    Forget();
    return {PutOutcome::kListed};
  }
  ListOrder order;
  order.size = image_.lines.size();
  order.isPacketLine = [&](size_t i) {
    return KeyAt(i).find(BoxPacketMark()) != std::string::npos;
  };
  order.isArcmail = [&](size_t i) { return !KeyAt(i).empty() && IsArcmail(ctx_, KeyAt(i)); };
  order.newIsArcmail = [&] { return IsArcmail(ctx_, key); };
  const std::optional<Placed> placed =
      WriteAnew([&] { return InsertionPoint(ctx_, order, mode); }, line);
  Forget();
  if (!placed) return {};
  if (!placed->at) return {PutOutcome::kListed};
  return {PutOutcome::kAdded, *placed->at};
}

ListPut ToBeSentList::PutLine(const std::string& key, const std::string& line, PutMode mode) {
  if (use_ == ListUse::kOnce) return PutOnce(key, line, mode);
  Host& host = ctx_.host;
  ListPut last;
  for (int tries = 0;; ++tries) {
    // The list held open since the last line serves while its path still names it.
    int64_t size = held_.IsOpen() ? host.SizeWhileNamed(held_.handle(), path_) : -1;
    if (size < 0) {
      held_ = OpenFile(host, path_, OpenMode::kReadAppendCreate);
      if (!held_.IsOpen()) return NotOpened();
      size = host.Seek(held_.handle(), 0, SeekFrom::kEnd);
    }
    bool appended = false;
    const ListPut put = PutThroughImage(size, mode, key, line, appended);
    // A line put into the list that the mailer replaced keeps its place in the answer.
    if (put.outcome != PutOutcome::kListed || tries == 0) last = put;
    if (!put.ok()) return put;
    if (!appended || tries == 2) return last;
    // A new list the mailer put under the name meanwhile lacks the line appended to the
    // old one: it goes into the list that stands now, unless that one holds it.
    if (host.SizeWhileNamed(held_.handle(), path_) >= 0 || host.LastError() != 0) return last;
    held_.Close();
    Forget();
  }
}

ListPut ToBeSentList::Put(const std::string& entry, PutMode mode) {
  if (mode == PutMode::kPacket) return PutPacketLine();
  LogDebug(ctx_, "Put file " + entry + "in tobesent\r\n");
  const std::string key = ToUpper(entry);
  const std::optional<std::string> line = LineFor(key);
  if (!line) return {};
  return PutLine(key, *line, mode);
}

std::string ToBeSentList::PacketKey() const {
  return "^" + ToUpper(packet_);
}

ListPut ToBeSentList::PutPacketLine() {
  LogDebug(ctx_, "Put file in tobesent\r\n");
  if (PacketLineStands()) return {PutOutcome::kListed};
  const std::string key = PacketKey();
  const std::optional<std::string> line = LineFor(key);
  if (!line) return {};
  return PutLine(key, *line, PutMode::kPacket);
}

bool ToBeSentList::TakeBack(size_t at, const std::string& line) {
  const std::string wanted = ToUpper(line);
  size_t index = 0;
  ListCut cut;
  cut.keep = [&](const ToBeSentLine& item) -> std::optional<std::string> {
    if (index++ == at && KeyOf(item) == wanted) return std::nullopt;
    return item.text;
  };
  cut.leaveWhenWhole = true;
  cut.deleteWhenEmpty = false;
  return CutLines(cut).result == ListCutResult::kDone;
}

ListCutDone ToBeSentList::CutLines(const ListCut& cut) {
  Host& host = ctx_.host;
  ListCutDone done;
  // The list is read afresh and may be put anew under its name.
  held_.Close();
  Forget();
  OpenFile list(host, path_, OpenMode::kReadShared);
  if (!list.IsOpen()) {
    done.openError = host.LastError();
    done.result = ListCutResult::kNoList;
    return done;
  }
  ToBeSentWriter writer = flow_ ? ToBeSentWriter(ctx_, path_) : ToBeSentWriter(ctx_);
  if (!writer.Open()) {
    list.Close();
    return done;
  }
  bool dropped = false;
  const bool read = ReadLines(list.handle(), [&](const ToBeSentLine& line) {
    const std::optional<std::string> kept = cut.keep(line);
    if (!kept) {
      dropped = true;
      return true;
    }
    return writer.Add(*kept);
  });
  list.Close();
  // A list read or written only in part would lose the lines after the failure.
  if (!read || writer.failed()) return done;
  done.kept = writer.lines();
  if (!dropped && cut.leaveWhenWhole) {
    writer.Abandon();
    done.result = ListCutResult::kDone;
    return done;
  }
  if (writer.lines() > 0 || !cut.deleteWhenEmpty) {
    if (!writer.Commit(path_)) return done;
  } else {
    writer.Abandon();
    if (host.Delete(path_) != 0 && !cut.gone(host.LastError())) return done;
  }
  done.result = ListCutResult::kDone;
  return done;
}

EntriesCut ToBeSentList::Cut(const std::set<std::string>& entries) {
  LogDebug(ctx_, "Killing files from tobesent\r\n ");
  EntriesCut result;
  std::map<std::string, int32_t> removed;
  ListCut cut;
  cut.keep = [&](const ToBeSentLine& line) -> std::optional<std::string> {
    if (!line.entry.empty() && entries.count(line.entry) > 0) {
      ++removed[line.entry];
      return std::nullopt;
    }
    // A line binkd has sent is done with; the lines of other programs stay as they stand.
    if (flow_) return line.entry.empty() ? std::nullopt : std::optional<std::string>(line.text);
    return line.entry;
  };
  cut.leaveWhenWhole = true;
  cut.gone = Gone;
  const ListCutDone done = CutLines(cut);
  switch (done.result) {
    case ListCutResult::kNoList:
      if (Gone(done.openError)) result.removed = removed;
      if (!Gone(done.openError)) {
        LogLine(ctx_, StringPrintf("Can't read box %s, error %d: its attaches kept\r\n",
                                   DirectoryKeyOf(path_).c_str(), done.openError));
      }
      return result;
    case ListCutResult::kFailed:
      return result;
    case ListCutResult::kDone:
      break;
  }
  result.inPlace = true;
  // Its name on disk, in the box and in TMP it came from: a power cut must not bring back the
  // old list naming what goes next, and a rename stands only once both directories are flushed.
  if (!removed.empty()) {
    const std::vector<std::string> directories =
        flow_ ? std::vector<std::string>{DirectoryPart(path_)}
              : std::vector<std::string>{DirectoryPart(path_), ctx_.settings.TMP};
    for (const std::string& directory : directories) {
      if (const int flushError = SyncDirectory(ctx_, directory); flushError != 0) {
        LogLine(ctx_, StringPrintf("Can't flush %s, error %d\r\n", path_.c_str(), flushError));
        return result;
      }
    }
  }
  result.removed = std::move(removed);
  return result;
}

ListedEntries ToBeSentList::Entries() {
  Host& host = ctx_.host;
  ListedEntries listed;
  OpenFile list(host, path_, OpenMode::kReadShared);
  if (!list.IsOpen()) {
    listed.error = dos_error::IsMissingFile(host.LastError()) ? 0 : HostErrorNumber(host);
    return listed;
  }
  const bool read = ReadLines(list.handle(), [&](const ToBeSentLine& line) {
    if (!line.entry.empty()) listed.entries.insert(line.entry);
    return true;
  });
  if (!read) listed.error = HostErrorNumber(host);
  return listed;
}

bool ToBeSentList::Holds(const std::string& entry) {
  LogDebug(ctx_, "Check file " + entry + " is in tobesent\r\n");
  return HoldsUntraced(entry);
}

bool ToBeSentList::HoldsUntraced(const std::string& entry) {
  OpenFile list(ctx_.host, path_, OpenMode::kReadShared);
  if (!list.IsOpen()) return false;
  bool found = false;
  // An empty entry stands for an empty line and matches nothing.
  ReadLines(list.handle(), [&](const ToBeSentLine& line) {
    found = !entry.empty() && line.entry == entry;
    return !found;
  });
  return found;
}

ListedLines ToBeSentList::Lines() {
  Host& host = ctx_.host;
  ListedLines listed;
  OpenFile list(host, path_, OpenMode::kReadShared);
  if (!list.IsOpen()) {
    listed.error = HostErrorNumber(host);
    return listed;
  }
  listed.found = true;
  const bool read = ReadLines(list.handle(), [&](const ToBeSentLine& line) {
    listed.lines.push_back(line);
    return true;
  });
  if (!read) listed.error = HostErrorNumber(host);
  return listed;
}

void ToBeSentList::ReportKept(const std::string& entry) {
  const std::string text = "Can't remove " + entry + " from " + path_ + ", attach kept";
  ctx_.host.Console(text + "\n");
  LogLine(ctx_, text + "\r\n");
}

void DropListScratch(RunContext& ctx) {
  ctx.host.Delete(ListScratchPath(ctx.settings.TMP));
}

}  // namespace zelt
