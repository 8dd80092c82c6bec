// The -SCAN mode: one walk over NETMAIL that sorts every message - attaches of our robots
// into the node lists, requests for the robot, plain netmail of special nodes into their
// packets - and then the attach analysis.
#pragma once

#include "config/robot_attach.h"
#include "store/node_work.h"

namespace zelt {

struct RunContext;
struct MsgHeader;

// Which ROBOT line, if any, names the message's sender; "~" names mark arcmail robots.
int RobotKind(const RunContext& ctx, const MsgHeader& header);

// A message to one of our addresses for the program itself.
bool IsRobotRequest(const RunContext& ctx, const MsgHeader& header);

// memory: as for AnalyseAttachFiles.
void ScanNetmail(RunContext& ctx, WorkMemory memory = WorkMemory::kNode);

}  // namespace zelt
