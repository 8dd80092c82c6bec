// Where a node's attaches live: its box (under FILEBOXES, or a directory of its own), the box's
// list, packet and work directory, and its attach base file, as the file names give them.
#pragma once

#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/file_names.h"

namespace zelt {

struct RunContext;

// Where one node's attaches live.
struct BoxPaths {
  std::string box;      // box directory, no trailing backslash
  std::string list;     // box + "\tobesent.$$$", or under binkd the station's flow file
  std::string packets;  // where the box's packets lie: the box, or under binkd its work directory
  std::string packet;   // packets + "\58zelt58.pkt"
  std::string work;     // where moved and copied files go: box + "\ZELT", or an own box itself
  std::string base;     // the node's attach base file: BASE + box name (+ "H"); empty when the
                        // paths were made from a directory alone
  bool ownBox = false;
  // The list is a flow file of binkd's outbound, which names every file the mailer sends.
  bool flow = false;
  // The outbound directories a flow file needs: its zone's, then a point's own; empty else.
  std::vector<std::string> listDirectories;

  // The box packet is named in the list: T-Mail sends an own box's files unlisted.
  bool ListsPacket() const { return !ownBox || flow; }
};

// The paths of a box directory under FILEBOXES (no trailing backslash): list, packet, and
// work = box + "\ZELT"; under binkd the flow file of the station its name gives.
BoxPaths BoxPathsAt(RunContext& ctx, const std::string& box);
// The paths of a node's own box directory (with or without its trailing backslash); the work
// directory is the box itself. Under binkd its one list is the station's normal flow file.
BoxPaths OwnBoxPaths(RunContext& ctx, const std::string& ownDirectory, const FidoAddress& address);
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
// The notice packet in the box's packet directory.
std::string KillReportOf(const BoxPaths& paths);
// The list's key of the box packet's line: "^" + the packet's path, upper case.
std::string PacketLine(const BoxPaths& paths);
// binkd's outbound for a zone (with its backslash): BSO for the main zone, else the directory
// beside it named as BSO is spelled on disk + ".zzz".
std::string ZoneOutbound(RunContext& ctx, int zone);
// The search for the other zones' outbounds beside BSO: its name + ".*".
std::string OtherZonesMask(RunContext& ctx);
// The station's flow file under binkd.
std::string FlowFileOf(RunContext& ctx, const FidoAddress& address, bool hold);
// BASE + box name, + "H" for the hold base.
std::string BaseFilePath(RunContext& ctx, const FidoAddress& address, bool hold);
// The base file of that name under BASE.
std::string BaseFileNamed(RunContext& ctx, const std::string& baseName);

}  // namespace zelt
