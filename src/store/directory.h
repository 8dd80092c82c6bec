// Directory tests on the host.
#pragma once

#include <string>

namespace zelt {

class Host;
struct RunContext;

// True when a search of directory (ending in a backslash) + "*.*" finds a file or nothing.
bool PathExists(Host& host, const std::string& directory);
// Makes directory unless it is there already (DOS reports one that exists with 5): 0 when it
// stands, else the DOS error. While the attach analysis works on a node, a directory once
// found there is not made again for every message.
int MakeDirectoryThere(RunContext& ctx, const std::string& directory);
// The drive that a path names: its letter (A = 1) when it has at least 3 characters and a
// colon second, else the host's current drive.
int DriveOfPath(Host& host, const std::string& path);

}  // namespace zelt
