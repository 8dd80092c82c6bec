#include "kill/kill_mode.h"

#include "kill/kill_old_attaches.h"
#include "kill/listed_files.h"
#include "kill/pass_list.h"
#include "kill/storage_in_place.h"

namespace zelt {

void KillAttachesAndPassFiles(RunContext& ctx) {
  // A drive that did not mount is no queue that went out.
  if (!StorageInPlace(ctx)) return;
  PassList passList = CreatePassList(ctx);
  KillOldAttaches(ctx, passList);
  MarkListedFiles(ctx, passList);
  KillUnattachedPassFiles(ctx, passList);
}

}  // namespace zelt
