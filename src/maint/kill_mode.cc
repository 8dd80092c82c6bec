/*
 * Runs -KILL's steps in order: list NEW, let surviving attaches mark it, delete the rest.
 */
#include "maint/kill_mode.h"

#include "maint/kill_old_attaches.h"
#include "maint/pass_list.h"

namespace zelt {

void KillAttachesAndPassFiles(RunContext& ctx) {
  PassList passList = CreatePassList(ctx);
  KillOldAttaches(ctx, passList);
  KillUnattachedPassFiles(ctx, passList);
}

}  // namespace zelt
