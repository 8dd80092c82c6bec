#include "kill/kill_mode.h"

#include "kill/kill_old_attaches.h"
#include "kill/listed_files.h"
#include "kill/pass_list.h"

namespace zelt {

void KillAttachesAndPassFiles(RunContext& ctx) {
  PassList passList = CreatePassList(ctx);
  KillOldAttaches(ctx, passList);
  MarkListedFiles(ctx, passList);
  KillUnattachedPassFiles(ctx, passList);
}

}  // namespace zelt
