// Where a node's attaches live: its box (under FILEBOXES, or a directory of its own), the box's
// list, packet and work directory, and its attach base file, as the file names give them.
#pragma once

#include <string>

#include "fido/address.h"
#include "fido/file_names.h"

namespace zelt {

struct RunContext;

// Where one node's attaches live.
struct BoxPaths {
  std::string box;     // box directory, no trailing backslash
  std::string list;    // box + "\tobesent.$$$"
  std::string packet;  // box + "\58zelt58.pkt"
  std::string work;    // where moved and copied files go: box + "\ZELT", or an own box itself
  std::string base;    // the node's attach base file: BASE + box name (+ "H"); empty when the
                       // paths were made from a directory alone
  bool ownBox = false;
};

// The paths of a box directory (no trailing backslash): list, packet, and work = box + "\ZELT".
BoxPaths BoxPathsAt(const std::string& box);
// The paths of a node's own box directory (with or without its trailing backslash); the work
// directory is the box itself.
BoxPaths OwnBoxPaths(const std::string& ownDirectory);
// The normal (or hold) box under FILEBOXES, where notices wait even for a node with its own box.
BoxPaths FileBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold);
// The node's own box when its node-table row names a directory, else FileBoxPaths;
// attach processing, -VIEW, -KILL, -DEL and -MOVE use these.
BoxPaths NodeBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold);
// The same for an own box directory already looked up (empty for none).
BoxPaths NodeBoxPathsIn(RunContext& ctx, const FidoAddress& address, bool hold,
                        const std::string& ownDirectory);
// The box under FILEBOXES and the base file under BASE that share one name; -TOUCH works on
// these.
BoxPaths BoxPathsOfBase(RunContext& ctx, const std::string& baseName);
// BASE + box name, + "H" for the hold base.
std::string BaseFilePath(RunContext& ctx, const FidoAddress& address, bool hold);
// The base file of that name under BASE.
std::string BaseFileNamed(RunContext& ctx, const std::string& baseName);

}  // namespace zelt
