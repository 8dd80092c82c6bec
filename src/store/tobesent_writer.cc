#include "store/tobesent_writer.h"

#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/flush.h"
#include "run/run_context.h"
#include "store/file_ops.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

constexpr size_t kWriteBlock = 16384;

// The DOS error inside a file operation's result code.
int ErrorOfResult(int16_t result) {
  if (result == kFileMissing) return dos_error::kFileNotFound;
  return (-result) % kCopyFailure;
}

}  // namespace

ToBeSentWriter::ToBeSentWriter(RunContext& ctx)
    : ctx_(ctx), path_(ListScratchPath(ctx.settings.TMP)) {}

ToBeSentWriter::ToBeSentWriter(RunContext& ctx, const std::string& flowPath)
    : ctx_(ctx), path_(FlowScratchPath(DirectoryPart(flowPath))), flow_(true) {}

ToBeSentWriter::~ToBeSentWriter() {
  if (!finished_) Abandon();
}

bool ToBeSentWriter::Open() {
  Host& host = ctx_.host;
  if (host.Delete(path_) != 0 && !dos_error::IsMissingFile(host.LastError())) {
    error_ = host.LastError();
    failed_ = true;
    return false;
  }
  handle_ = host.Open(path_, OpenMode::kCreateExclusive);
  if (handle_ < 0) {
    error_ = host.LastError();
    failed_ = true;
    return false;
  }
  return true;
}

bool ToBeSentWriter::Add(const std::string& line) {
  if (failed_ || handle_ < 0) return false;
  pending_ += line;
  pending_ += flow_ ? "\n" : "\r\n";
  ++lines_;
  return pending_.size() < kWriteBlock || Flush();
}

bool ToBeSentWriter::Flush() {
  if (pending_.empty()) return true;
  int32_t size = static_cast<int32_t>(pending_.size());
  int32_t put = ctx_.host.Write(handle_, pending_.data(), size);
  pending_.clear();
  if (put != size) {
    error_ = put < 0 ? ctx_.host.LastError() : dos_error::kDiskFull;
    failed_ = true;
    return false;
  }
  return true;
}

bool ToBeSentWriter::Commit(const std::string& listPath) {
  if (failed_ || handle_ < 0) return false;
  Host& host = ctx_.host;
  bool flushed = Flush();
  // On disk before it is renamed over the list: a power cut must not leave an empty list.
  if (flushed) {
    if (const int error = SyncFile(ctx_, handle_); error != 0) {
      error_ = error;
      failed_ = true;
      flushed = false;
    }
  }
  int closed = host.Close(handle_);
  handle_ = -1;
  if (!flushed) return false;
  if (closed != 0) {
    error_ = host.LastError();
    failed_ = true;
    return false;
  }
  if (flow_) {
    if (host.Rename(path_, listPath) != 0) {
      error_ = host.LastError();
      failed_ = true;
      return false;
    }
    finished_ = true;
    return true;
  }
  // The move renames over the old list (or copies beside it and renames): never a moment
  // without a list.
  int16_t result = FMOVE(ctx_, path_, DirectoryPart(listPath));
  // An erase failure comes after the new list stood in place.
  bool inPlace = result == kFileDone || (result <= -kEraseFailure && result > -kMoveFailure);
  if (!inPlace) {
    error_ = ErrorOfResult(result);
    failed_ = true;
    return false;
  }
  finished_ = true;
  return true;
}

void ToBeSentWriter::Abandon() {
  if (finished_) return;
  finished_ = true;
  if (handle_ >= 0) ctx_.host.Close(handle_);
  handle_ = -1;
  pending_.clear();
  ctx_.host.Delete(path_);
}

}  // namespace zelt
