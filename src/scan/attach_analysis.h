// After the netmail scan: the node lists in FLAGS are read node by node, and every attach
// whose node is not busy or excluded goes to the file processor while the disk has room.
#pragma once

namespace zelt {

struct RunContext;

// Handles every node list in FLAGS, then deletes them all.
void AnalyseAttachFiles(RunContext& ctx);

}  // namespace zelt
