#include "store/node_paths.h"

#include "config/node_table.h"
#include "run/node_lookup.h"
#include "run/run_context.h"

namespace zelt {

BoxPaths BoxPathsAt(const std::string& box) {
  BoxPaths paths;
  paths.box = box;
  paths.list = ListPath(box);
  paths.packet = BoxPacketPath(box);
  paths.work = WorkDirectoryPath(box);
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
  BoxPaths paths = BoxPathsAt(ctx.settings.FILEBOXES + BoxFileName(address, hold));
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
  return BaseFileNamed(ctx, BoxFileName(address, hold));
}

std::string BaseFileNamed(RunContext& ctx, const std::string& baseName) {
  return ctx.settings.BASE + baseName;
}

}  // namespace zelt
