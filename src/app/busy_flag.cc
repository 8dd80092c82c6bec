#include "app/busy_flag.h"

#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"

namespace zelt {

namespace {

// Rounds of "made by another run a moment ago, gone again before we could look at it".
constexpr int kAttempts = 3;

enum class Made { kMade, kTaken, kAgain, kNoFlag };

// Makes the scratch flag, locked and with its text whole: kMade with the handle, kTaken when
// another run is making its own right now, kAgain when worth another round, kNoFlag when no
// flag can be made here.
Made MakeScratchFlag(RunContext& ctx, const std::string& scratch, int& handle) {
  Host& host = ctx.host;
  handle = host.Open(scratch, OpenMode::kCreateExclusive);
  if (handle < 0) {
    if (host.LastError() != dos_error::kFileExists) return Made::kNoFlag;
    // Unlocked, it is what a stopped run left before it could publish its flag.
    OpenFile left(host, scratch, OpenMode::kReadWrite);
    if (!left.IsOpen()) {
      return dos_error::IsMissingFile(host.LastError()) ? Made::kAgain : Made::kNoFlag;
    }
    const bool mine = host.LockFile(left.handle(), scratch) == 0;
    const bool busy = !mine && host.LastError() == dos_error::kLockViolation;
    if (mine) host.Delete(scratch);
    left.Close();
    if (busy) return Made::kTaken;
    return Made::kAgain;
  }
  // A run looking at the new scratch flag holds its lock for a moment only.
  int locked = host.LockFile(handle, scratch);
  for (int tries = 0; tries < kAttempts && locked != 0; ++tries) {
    if (host.LastError() != dos_error::kLockViolation) break;
    host.Wait(1);
    locked = host.LockFile(handle, scratch);
  }
  const std::string text = BusyFlagText(ctx.flavour);
  const auto size = static_cast<int32_t>(text.size());
  // On disk before it is published: an empty flag after a power cut would refuse every run.
  if (locked == 0 && host.Write(handle, text.data(), size) == size && SyncFile(ctx, handle) == 0) {
    return Made::kMade;
  }
  // Gone under us (another run took it for a leftover), or a flag without its whole text.
  const bool gone = locked != 0 && dos_error::IsMissingFile(host.LastError());
  if (!gone) host.Delete(scratch);
  host.Close(handle);
  handle = -1;
  return gone ? Made::kAgain : Made::kNoFlag;
}

}  // namespace

BusyFlag TakeBusyFlag(RunContext& ctx, const std::string& path) {
  Host& host = ctx.host;
  BusyFlag flag;
  const std::string scratch = BusyFlagScratchPath(path);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int handle = -1;
    switch (MakeScratchFlag(ctx, scratch, handle)) {
      case Made::kMade:
        break;
      case Made::kTaken:
        host.Wait(1);
        continue;
      case Made::kAgain:
        continue;
      case Made::kNoFlag:
        return flag;
    }
    // Published whole in one step, and never over a flag that stands; the lock goes with it.
    if (host.RenameNew(scratch, path) == 0) {
      flag.handle = handle;
      return flag;
    }
    const bool stands = host.LastError() == dos_error::kFileExists;
    host.Delete(scratch);
    host.Close(handle);
    if (!stands) return flag;  // no flag can be made

    handle = host.Open(path, OpenMode::kReadWrite);
    if (handle < 0) {
      if (dos_error::IsMissingFile(host.LastError())) continue;  // its run just ended
      flag.refused = true;
      return flag;
    }
    if (host.LockFile(handle, path) != 0) {
      const bool gone = dos_error::IsMissingFile(host.LastError());
      host.Close(handle);
      if (gone) continue;
      flag.refused = true;  // a live run holds it
      return flag;
    }
    if (!IsZeltFlagText(ReadFlagText(host, handle))) {
      host.Close(handle);
      flag.refused = true;
      return flag;
    }
    flag.handle = handle;
    flag.takenOver = true;
    return flag;
  }
  flag.refused = true;
  return flag;
}

void ReleaseBusyFlag(Host& host, BusyFlag& flag, const std::string& path) {
  host.Delete(path);
  if (flag.handle >= 0) host.Close(flag.handle);
  flag.handle = -1;
}

}  // namespace zelt
