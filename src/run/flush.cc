/*
 * Turns the host's flush results into one code, 0 or the host's last DOS error. NOSYNC is tested
 * before any host call, so even a bad handle or path then gives 0.
 */
#include "run/flush.h"

#include "platform/host.h"
#include "platform/open_file.h"
#include "run/run_context.h"

namespace zelt {

int SyncFile(RunContext& ctx, int handle) {
  if (ctx.settings.NOSYNC) return 0;
  return ctx.host.FlushFile(handle) == 0 ? 0 : ctx.host.LastError();
}

int SyncDirectory(RunContext& ctx, const std::string& directory) {
  if (ctx.settings.NOSYNC) return 0;
  // The current directory of a drive-relative name is the directory the host stands on.
  return ctx.host.FlushDirectory(directory.empty() ? "." : directory) == 0 ? 0
                                                                           : ctx.host.LastError();
}

int SyncPath(RunContext& ctx, const std::string& path) {
  if (ctx.settings.NOSYNC) return 0;
  Host& host = ctx.host;
  OpenFile file(host, path, OpenMode::kReadShared);
  if (!file.IsOpen()) {
    const int error = host.LastError();
    // A file or path that is not there has nothing to flush and counts as success; other open
    // errors go back to the caller.
    return dos_error::IsMissingFile(error) || error == dos_error::kPathNotFound ? 0 : error;
  }
  // The error is taken before Close, another host call that could replace it.
  const int error = host.FlushFile(file.handle()) == 0 ? 0 : host.LastError();
  file.Close();
  return error;
}

}  // namespace zelt
