#include "run/busy_flag.h"

#include "platform/host.h"

namespace zelt {

namespace {

// Rounds of "made by another run a moment ago, gone again before we could look at it".
constexpr int kAttempts = 3;

bool IsZeltFlagText(const std::string& text) {
  return text == BusyFlagText(Flavour::kDos) || text == BusyFlagText(Flavour::kOs2);
}

std::string ReadFlagText(Host& host, int handle) {
  char buffer[64];
  std::string text;
  if (host.Seek(handle, 0, SeekFrom::kStart) != 0) return text;
  for (;;) {
    int32_t got = host.Read(handle, buffer, sizeof buffer);
    if (got <= 0 || text.size() > sizeof buffer) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace

std::string BusyFlagText(Flavour flavour) {
  return std::string("ZELT v") + kVersion + " for " + PlatformWord(flavour);
}

BusyFlag TakeBusyFlag(Host& host, const std::string& path, Flavour flavour) {
  BusyFlag flag;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Created exclusively, so two runs started at the same moment cannot both go on.
    int handle = host.Open(path, OpenMode::kCreateExclusive);
    if (handle >= 0) {
      // A run looking at the new flag holds the lock for a moment only.
      for (int tries = 0; tries < kAttempts && host.LockFile(handle, path) != 0; ++tries) {
        host.Wait(1);
      }
      const std::string text = BusyFlagText(flavour);
      host.Write(handle, text.data(), static_cast<int32_t>(text.size()));
      flag.handle = handle;
      return flag;
    }
    if (host.LastError() != dos_error::kFileExists) return flag;  // no flag can be made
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
