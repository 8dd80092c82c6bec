#include "store/flag_text.h"

#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/log.h"

namespace zelt {

std::string BusyFlagText(Flavour flavour) {
  return std::string("ZELT v") + kVersion + " for " + PlatformWord(flavour);
}

bool IsZeltFlagText(const std::string& text) {
  return text == BusyFlagText(Flavour::kDos) || text == BusyFlagText(Flavour::kOs2);
}

std::string ReadFlagText(Host& host, int handle) {
  // A flag text is short: a longer file is no flag of ours, and is not read to its end.
  constexpr size_t kFlagBlock = 64;
  std::string text;
  if (host.Seek(handle, 0, SeekFrom::kStart) != 0) return text;
  BlockReader in(host, handle, kFlagBlock);
  for (std::string_view block = in.NextBlock(); !block.empty() && text.size() <= kFlagBlock;
       block = in.NextBlock()) {
    text.append(block);
  }
  return text;
}

int PlaceFlag(RunContext& ctx, const std::string& scratch, const std::string& flag,
              const std::string& text, bool& taken) {
  Host& host = ctx.host;
  taken = false;
  OpenFile file(host, scratch, OpenMode::kCreateExclusive);
  if (!file.IsOpen() && host.LastError() == dos_error::kFileExists && host.Delete(scratch) == 0) {
    file = OpenFile(host, scratch, OpenMode::kCreateExclusive);
  }
  if (!file.IsOpen()) return host.LastError();
  const auto size = static_cast<int32_t>(text.size());
  int error = host.Write(file.handle(), text.data(), size) == size ? 0 : host.LastError();
  if (error == 0) error = SyncFile(ctx, file.handle());
  if (file.Close() != 0 && error == 0) error = host.LastError();
  if (error == 0 && host.RenameNew(scratch, flag) != 0) error = host.LastError();
  if (error != 0) host.Delete(scratch);
  if (error == dos_error::kFileExists) {
    taken = true;
    return 0;
  }
  return error;
}

void LogFlagFailure(RunContext& ctx, const std::string& flag, int error) {
  LogLine(ctx,
          StringPrintf("Can't make flag %s, error %d: station skipped\r\n", flag.c_str(), error));
}

}  // namespace zelt
