#include "store/takeover_file.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/file_ops.h"

namespace zelt {

namespace {

// Names a group's note may take when its messages' own are taken.
constexpr int kSpareNames = 16;

}  // namespace

bool ReadRecordFile(RunContext& ctx, const std::string& path, std::string& bytes) {
  Host& host = ctx.host;
  OpenFile file(host, path, OpenMode::kReadShared);
  if (!file.IsOpen()) return false;
  bytes.clear();
  BlockReader in(host, file.handle(), 4096);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    bytes.append(block);
  }
  file.Close();
  return !in.failed();
}

StepState StateOf(RunContext& ctx, const TakeoverStep& step) {
  const FileSeen source = LookForFile(ctx, step.source);
  const FileSeen target = LookForFile(ctx, step.target);
  if (source == FileSeen::kUnknown || target == FileSeen::kUnknown) return StepState::kUnknown;
  if (target == FileSeen::kGone) return StepState::kNotDone;
  if (!step.move || source == FileSeen::kGone) {
    return step.fresh || step.move ? StepState::kDone : StepState::kNotDone;
  }
  // Both there: an old file under the target's name, or a new one under the source's.
  if (!step.fresh) return StepState::kNotDone;
  const std::optional<bool> same = SameBytes(ctx.host, step.source, step.target);
  if (!same) return StepState::kUnknown;
  if (!*same) return StepState::kDone;
  return SameDrive(step.source, step.target) ? StepState::kSourceLeft : StepState::kCopyLeft;
}

TakeoverNote::~TakeoverNote() {
  if (handle_ >= 0) ctx_.host.Close(handle_);
}

bool TakeoverNote::Write(const std::vector<Takeover>& planned, const PacketMarks& marks) {
  Host& host = ctx_.host;
  // The marks first: a note cut short holds no head without them.
  std::string bytes = EncodePacketMarks(marks);
  for (const Takeover& t : planned) {
    bool plain = NotableHead(t);
    for (const TakeoverStep& step : t.steps) plain = plain && NotableStep(step);
    if (!plain) {
      LogLine(ctx_, "Can't note a name with a control character: " + t.names + "\r\n");
      return false;
    }
    bytes += EncodeTakeover(t);
  }
  // A note of another run is never written over: the next message's name is tried, and
  // when every one is taken, names of the group's own.
  std::vector<std::string> names;
  for (const Takeover& t : planned)
    names.push_back(TakeoverRecordPath(ctx_.settings.TMP, t.message));
  for (int n = 1; n <= kSpareNames; ++n) {
    names.push_back(SpareTakeoverRecordPath(ctx_.settings.TMP, n));
  }
  for (const std::string& name : names) {
    path_ = name;
    handle_ = host.Open(path_, OpenMode::kCreateExclusive);
    if (handle_ >= 0 || host.LastError() != dos_error::kFileExists) break;
  }
  bool done =
      handle_ >= 0 && host.Write(handle_, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                          static_cast<int32_t>(bytes.size());
  // The plan on disk, name and all, before the first step it describes is done.
  done = done && SyncFile(ctx_, handle_) == 0 && SyncDirectory(ctx_, ctx_.settings.TMP) == 0;
  if (!done) {
    LogLine(ctx_, StringPrintf("Can't write %s! Error %d\r\n", path_.c_str(), host.LastError()));
    if (handle_ >= 0) {
      host.Close(handle_);
      handle_ = -1;
      host.Delete(path_);
    }
  }
  return done;
}

bool TakeoverNote::Append(const Takeover& head, const TakeoverStep& step) {
  Host& host = ctx_.host;
  if (!NotableStep(step)) {
    LogLine(ctx_, "Can't note a name with a control character: " + step.source + "\r\n");
    return false;
  }
  const std::string bytes = EncodeTakeoverHead(head) + EncodeTakeoverStep(step);
  bool done = handle_ >= 0 && host.Seek(handle_, 0, SeekFrom::kEnd) >= 0 &&
              host.Write(handle_, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                  static_cast<int32_t>(bytes.size());
  done = done && SyncFile(ctx_, handle_) == 0;
  if (!done) {
    LogLine(ctx_, StringPrintf("Can't write %s! Error %d\r\n", path_.c_str(), host.LastError()));
    // What follows a failed write is not to be trusted to stand behind it.
    if (handle_ >= 0) host.Close(handle_);
    handle_ = -1;
  }
  return done;
}

void TakeoverNote::Remove() {
  if (handle_ >= 0) ctx_.host.Close(handle_);
  handle_ = -1;
  if (!path_.empty()) ctx_.host.Delete(path_);
  path_.clear();
}

TakeoverRecord::TakeoverRecord(RunContext& ctx, Takeover head)
    : ctx_(ctx),
      takeover_(std::move(head)),
      path_(TakeoverRecordPath(ctx.settings.TMP, takeover_.message)) {
  takeover_.steps.clear();
}

TakeoverRecord::TakeoverRecord(RunContext& ctx, Takeover head, TakeoverNote& note,
                               std::vector<TakeoverStep> planned)
    : ctx_(ctx), takeover_(std::move(head)), note_(&note), planned_(std::move(planned)) {
  takeover_.steps.clear();
}

bool TakeoverRecord::Note(const TakeoverStep& step) {
  if (note_ != nullptr) {
    // Planned steps are on disk already; one that differs (a file came or went since the plan)
    // is written before it is done.
    const bool planned = next_ < planned_.size() && planned_[next_] == step;
    if (planned) ++next_;
    if (!planned && !note_->Append(takeover_, step)) return false;
    takeover_.steps.push_back(step);
    return true;
  }
  Host& host = ctx_.host;
  const Takeover& t = takeover_;
  if (!NotableStep(step) || (!written_ && !NotableHead(t))) {
    LogLine(ctx_, "Can't note a name with a control character: " + step.source + "\r\n");
    return false;
  }
  // The first step creates the record, so a record of another run is never written over.
  const std::string bytes = (written_ ? "" : EncodeTakeoverHead(t)) + EncodeTakeoverStep(step);
  if (handle_ < 0) {
    handle_ = host.Open(path_, written_ ? OpenMode::kReadWrite : OpenMode::kCreateExclusive);
    if (handle_ >= 0 && written_ && host.Seek(handle_, 0, SeekFrom::kEnd) < 0) {
      host.Close(handle_);
      handle_ = -1;
    }
  }
  bool done =
      handle_ >= 0 && host.Write(handle_, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                          static_cast<int32_t>(bytes.size());
  // The note on disk before the step it describes: the next run relies on it to list a file
  // that the step moved, as the message may be gone by then.
  if (done) done = SyncFile(ctx_, handle_) == 0;
  if (!done && handle_ >= 0) {
    // What follows a failed write is not to be trusted to stand behind it.
    host.Close(handle_);
    handle_ = -1;
  }
  if (!done) {
    LogLine(ctx_, StringPrintf("Can't write %s! Error %d\r\n", path_.c_str(), host.LastError()));
    return false;
  }
  written_ = true;
  takeover_.steps.push_back(step);
  return true;
}

TakeoverRecord::~TakeoverRecord() {
  if (handle_ >= 0) ctx_.host.Close(handle_);
}

void TakeoverRecord::Finished() {
  done_ = true;
  if (note_ != nullptr) return;
  if (handle_ >= 0) ctx_.host.Close(handle_);
  handle_ = -1;
  if (written_) ctx_.host.Delete(path_);
  written_ = false;
}

void TakeoverRecord::Stopped() {
  for (const TakeoverStep& step : takeover_.steps) {
    if (StateOf(ctx_, step) != StepState::kNotDone) return;
  }
  Finished();
}

}  // namespace zelt
