/*
 * Wraps the host's flush calls so that each gives 0 or an error code, with NOSYNC tested before
 * the host is touched.
 */
#include "run/flush.h"

#include "platform/host.h"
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

int SyncFileAt(RunContext& ctx, const std::string& path) {
  if (ctx.settings.NOSYNC) return 0;
  Host& host = ctx.host;
  const int handle = host.Open(path, OpenMode::kReadWrite);
  // A failed open that left no error code must not come back as 0, which would read as flushed.
  if (handle < 0) return host.LastError() != 0 ? host.LastError() : dos_error::kGeneralFailure;
  // The result is taken before Close, so closing cannot change the error that is reported.
  const int error = SyncFile(ctx, handle);
  host.Close(handle);
  return error;
}

}  // namespace zelt
