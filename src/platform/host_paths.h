// What a path is on the host: whether its directory can be searched, and its drive.
#pragma once

#include <string>

namespace zelt {

class Host;

// True when a search of directory (ending in a backslash) + "*.*" finds a file or nothing.
bool PathExists(Host& host, const std::string& directory);
// The drive that a path names: its letter (A = 1) when it has at least 3 characters and a
// colon second, else the host's current drive.
int DriveOfPath(Host& host, const std::string& path);

}  // namespace zelt
