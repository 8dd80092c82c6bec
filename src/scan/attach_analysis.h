// After the netmail scan: the node lists in FLAGS are read node by node, and every attach
// whose node is not busy or excluded goes to the file processor while the disk has room.
#pragma once

#include <set>
#include <string>

#include "store/node_work.h"

namespace zelt {

struct RunContext;
struct RunFiles;

// Handles every node list in FLAGS, then deletes them all. An attach naming one of unlisted
// (files of attaches whose node list could not be written) waits for a later run; so does,
// when passHeld is set (a message could not be read), every attach naming a file in PASS, and
// every attach whose message (full path, upper case) is in unfinished: a takeover record that
// stays names it, and its letter may be packed already. memory: what the work on a node keeps
// from one attach to the next (kNone only to check a node's kept work against plain walks);
// files: what the run knows of the files it wrote, shared by every node's work (without it, the
// analysis keeps its own).
void AnalyseAttachFiles(RunContext& ctx, RunFiles* files = nullptr,
                        const std::set<std::string>& unlisted = {}, bool passHeld = false,
                        const std::set<std::string>& unfinished = {},
                        WorkMemory memory = WorkMemory::kNode);

}  // namespace zelt
