#include "store/directory.h"

#include "fido/text.h"
#include "platform/host.h"
#include "platform/host_paths.h"
#include "run/run_context.h"

namespace zelt {

int MakeDirectoryThere(RunContext& ctx, const std::string& directory) {
  Host& host = ctx.host;
  if (host.MakeDirectory(directory) != 0) {
    const int error = host.LastError();
    if (error != dos_error::kAccessDenied && !PathExists(host, WithBackslash(directory))) {
      return error != 0 ? error : dos_error::kGeneralFailure;
    }
  }
  return 0;
}

}  // namespace zelt
