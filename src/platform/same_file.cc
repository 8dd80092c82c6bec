/*
 * Two names are the same file when both map to host paths that stat finds with equal device and
 * inode; any failure answers false.
 */
#include <sys/stat.h>

#include "platform/posix_host.h"

namespace zelt {

bool PosixHost::SameFile(const std::string& a, const std::string& b) {
  std::optional<std::string> hostA = HostPath(a);
  std::optional<std::string> hostB = HostPath(b);
  if (!hostA || !hostB) return false;
  struct stat statA {};
  struct stat statB {};
  if (stat(hostA->c_str(), &statA) != 0 || stat(hostB->c_str(), &statB) != 0) return false;
  return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

}  // namespace zelt
