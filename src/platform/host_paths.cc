/*
 * Both answers come from the host at the moment of the call, and nothing is cached.
 */
#include "platform/host_paths.h"

#include "platform/directory_search.h"
#include "platform/host.h"

namespace zelt {

bool PathExists(Host& host, const std::string& directory) {
  // The temporary search lives until the end of this statement, so it is closed after its status
  // has been copied.
  const int status = DirectorySearch(host, directory + "*.*", kAttrNormal).Status();
  return status == 0 || status == dos_error::kFileNotFound || status == dos_error::kNoMoreFiles;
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
