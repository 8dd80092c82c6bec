/*
 * Works out the paths of a node's box, list, packet and base file from its address or a directory
 * name. Each BoxPaths starts in the T-Mail layout; UseFlowFile then redirects list and packets
 * when the mailer is binkd. The node-level functions choose between an own box and one under
 * FILEBOXES and add the base file. Zone directories are derived from BSO, spelled as on disk.
 */
#include "store/node_paths.h"

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/node_lookup.h"
#include "run/run_context.h"

namespace zelt {

namespace {

// The box's paths as T-Mail keeps them: list and packets in the box itself.
BoxPaths TMailBoxPaths(const std::string& box) {
  BoxPaths paths;
  paths.box = box;
  paths.list = ListPath(box);
  paths.packets = box;
  paths.packet = BoxPacketPath(box);
  paths.work = WorkDirectoryPath(box);
  return paths;
}

std::string WithoutBackslash(const std::string& directory) {
  // Takes off one backslash at most; the empty check comes first because back() on an empty string
  // is undefined.
  if (directory.empty() || directory.back() != '\\') return directory;
  return directory.substr(0, directory.size() - 1);
}

// Under binkd: the list is the station's flow file and the packets lie with ZELT's files.
void UseFlowFile(RunContext& ctx, BoxPaths& paths, const FidoAddress& address, bool hold) {
  if (ctx.settings.MAILER != kMailerBinkd) return;
  paths.flow = true;
  paths.list = FlowFileOf(ctx, address, hold);
  // work must be final before this call: OwnBoxPaths sets it to the box first, so its packets stay
  // in the own box and not in a ZELT directory below it.
  paths.packets = paths.work;
  paths.packet = BoxPacketPath(paths.packets);
  const std::string zone = ZoneOutbound(ctx, address.zone);
  paths.listDirectories = {WithoutBackslash(zone)};
  const std::string own = FlowDirectoryPath(zone, address);
  // When the flow file lies directly in the zone's directory both paths are equal, and the
  // directory is listed once.
  if (own != zone) paths.listDirectories.push_back(WithoutBackslash(own));
}

}  // namespace

BoxPaths BoxPathsAt(RunContext& ctx, const std::string& box) {
  BoxPaths paths = TMailBoxPaths(box);
  // A directory whose name does not parse as a box name gives no address, so it keeps the T-Mail
  // paths even under binkd.
  if (const std::optional<BoxFile> name = ParseBoxFileName(FileNamePart(box))) {
    UseFlowFile(ctx, paths, name->address, name->hold);
  }
  return paths;
}

BoxPaths OwnBoxPaths(RunContext& ctx, const std::string& ownDirectory, const FidoAddress& address) {
  BoxPaths paths = TMailBoxPaths(WithoutBackslash(ownDirectory));
  paths.work = paths.box;
  paths.ownBox = true;
  UseFlowFile(ctx, paths, address, false);
  return paths;
}

BoxPaths FileBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold) {
  // The two parts are joined without a separator, so FILEBOXES has to end in a backslash.
  BoxPaths paths = TMailBoxPaths(ctx.settings.FILEBOXES + BoxFileName(address, hold));
  UseFlowFile(ctx, paths, address, hold);
  paths.base = BaseFilePath(ctx, address, hold);
  return paths;
}

std::string KillReportOf(const BoxPaths& paths) {
  return KillReportPath(paths.packets);
}

std::string PacketLine(const BoxPaths& paths) {
  return "^" + ToUpper(paths.packet);
}

namespace {

// BSO's last component as it is spelled on disk, as binkd names the other zones after it.
std::string OutboundNameOnDisk(RunContext& ctx) {
  const std::string bso = WithoutBackslash(ctx.settings.BSO);
  std::string name = FileNamePart(bso);
  // A host path of /fido/Outbound gives "Outbound" even when BSO is written in capitals; without a
  // host path the configured spelling stands.
  if (const std::optional<std::string> host = ctx.host.HostPath(bso)) {
    const size_t slash = host->rfind('/');
    name = slash == std::string::npos ? *host : host->substr(slash + 1);
  }
  return name;
}

}  // namespace

std::string ZoneOutbound(RunContext& ctx, int zone) {
  const Settings& s = ctx.settings;
  const int mainZone = s.mainAddress.zone;
  // An address without a zone (0) counts as the main zone.
  if (zone == 0 || zone == mainZone) return WithBackslash(s.BSO);
  return ZoneOutboundPath(s.BSO, OutboundNameOnDisk(ctx), zone, mainZone);
}

std::string OtherZonesMask(RunContext& ctx) {
  // Zone 1 against main zone 0 forces the form with an extension. The path then ends in three zone
  // digits and a backslash; cutting those 4 characters leaves the dot for the "*".
  const std::string any = ZoneOutboundPath(ctx.settings.BSO, OutboundNameOnDisk(ctx), 1, 0);
  return any.substr(0, any.size() - 4) + "*";
}

std::string FlowFileOf(RunContext& ctx, const FidoAddress& address, bool hold) {
  return FlowFilePath(ZoneOutbound(ctx, address.zone), address, hold);
}

BoxPaths NodeBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold) {
  const std::string own = OwnBoxDirectory(ctx, address);
  return NodeBoxPathsIn(ctx, address, hold, own);
}

BoxPaths NodeBoxPathsIn(RunContext& ctx, const FidoAddress& address, bool hold,
                        const std::string& ownDirectory) {
  if (ownDirectory.empty()) return FileBoxPaths(ctx, address, hold);
  BoxPaths paths = OwnBoxPaths(ctx, ownDirectory, address);
  // hold still matters here: normal and hold share an own box but have separate base files.
  paths.base = BaseFilePath(ctx, address, hold);
  return paths;
}

BoxPaths BoxPathsOfBase(RunContext& ctx, const std::string& baseName) {
  BoxPaths paths = BoxPathsAt(ctx, ctx.settings.FILEBOXES + baseName);
  paths.base = BaseFileNamed(ctx, baseName);
  return paths;
}

std::string BaseFilePath(RunContext& ctx, const FidoAddress& address, bool hold) {
  return BaseFileNamed(ctx, BoxFileName(address, hold));
}

std::string BaseFileNamed(RunContext& ctx, const std::string& baseName) {
  return ctx.settings.BASE + baseName;
}

}  // namespace zelt
