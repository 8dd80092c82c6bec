#include "store/node_paths.h"

#include "config/node_table.h"
#include "fido/box_name.h"
#include "fido/text.h"
#include "run/node_lookup.h"
#include "run/run_context.h"
#include "store/tobesent_list.h"

namespace zelt {

const std::string& BoxPacketMark() {
  static const std::string mark = ToUpper(kBoxPacketName);
  return mark;
}

BoxPaths BoxPathsAt(const std::string& box) {
  BoxPaths paths;
  paths.box = box;
  paths.list = box + "\\" + kToBeSentName;
  paths.packet = box + "\\" + kBoxPacketName;
  paths.work = box + "\\ZELT";
  return paths;
}

BoxPaths OwnBoxPaths(const std::string& ownDirectory) {
  BoxPaths paths = BoxPathsAt(ownDirectory.empty() || ownDirectory.back() != '\\'
                                  ? ownDirectory
                                  : ownDirectory.substr(0, ownDirectory.size() - 1));
  paths.work = paths.box;
  paths.ownBox = true;
  return paths;
}

BoxPaths FileBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold) {
  BoxPaths paths = BoxPathsAt(ctx.settings.FILEBOXES + BoxName(address) + (hold ? "H" : ""));
  paths.base = BaseFilePath(ctx, address, hold);
  return paths;
}

BoxPaths NodeBoxPaths(RunContext& ctx, const FidoAddress& address, bool hold) {
  const std::string own = OwnBoxDirectory(ctx, address);
  return NodeBoxPathsIn(ctx, address, hold, own);
}

BoxPaths NodeBoxPathsIn(RunContext& ctx, const FidoAddress& address, bool hold,
                        const std::string& ownDirectory) {
  if (ownDirectory.empty()) return FileBoxPaths(ctx, address, hold);
  BoxPaths paths = OwnBoxPaths(ownDirectory);
  paths.base = BaseFilePath(ctx, address, hold);
  return paths;
}

BoxPaths BoxPathsOfBase(RunContext& ctx, const std::string& baseName) {
  BoxPaths paths = BoxPathsAt(ctx.settings.FILEBOXES + baseName);
  paths.base = BaseFileNamed(ctx, baseName);
  return paths;
}

std::string BaseFilePath(RunContext& ctx, const FidoAddress& address, bool hold) {
  return BaseFileNamed(ctx, BoxName(address) + (hold ? "H" : ""));
}

std::string BaseFileNamed(RunContext& ctx, const std::string& baseName) {
  return ctx.settings.BASE + baseName;
}

std::string ToBeSentPath(const std::string& boxDirectory) {
  return WithBackslash(boxDirectory) + kToBeSentName;
}

}  // namespace zelt
