#include "store/directory.h"

#include "fido/text.h"
#include "platform/host.h"
#include "run/run_context.h"

namespace zelt {

bool PathExists(Host& host, const std::string& directory) {
  FindEntry entry;
  const int status = host.FindFirst(directory + "*.*", kAttrNormal, entry);
  host.FindClose(entry);
  return status == 0 || status == dos_error::kFileNotFound || status == dos_error::kNoMoreFiles;
}

int MakeDirectoryThere(RunContext& ctx, const std::string& directory) {
  if (ctx.knownDirectories != nullptr && ctx.knownDirectories->count(directory) != 0) return 0;
  Host& host = ctx.host;
  if (host.MakeDirectory(directory) != 0) {
    const int error = host.LastError();
    if (error != dos_error::kAccessDenied && !PathExists(host, WithBackslash(directory))) {
      return error != 0 ? error : dos_error::kGeneralFailure;
    }
  }
  if (ctx.knownDirectories != nullptr) ctx.knownDirectories->insert(directory);
  return 0;
}

int DriveOfPath(Host& host, const std::string& path) {
  if (path.size() >= 3 && path[1] == ':') {
    const char letter = path[0];
    if (letter >= 'A' && letter <= 'Z') return letter - 'A' + 1;
    if (letter >= 'a' && letter <= 'z') return letter - 'a' + 1;
  }
  return host.CurrentDrive();
}

}  // namespace zelt
