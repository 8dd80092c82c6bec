// The -KILL mode: list NEW, kill old and sent attaches, delete the NEW files left unnamed.
#pragma once

namespace zelt {

struct RunContext;

void KillAttachesAndPassFiles(RunContext& ctx);

}  // namespace zelt
