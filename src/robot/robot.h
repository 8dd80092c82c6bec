// The robot: answers a downlink's %HELP, %VIEW and %KILL requests by netmail.
#pragma once

#include <cstdint>
#include <string>

namespace zelt {

struct RunContext;

// Runs the commands of the request for the address that sent it, replies by netmail when
// there is an answer and deletes the request. 0 when handled or left for a later run because
// the requester is online; the host's error when the request cannot be read or reopened; -1
// when the answer file cannot be created or the reply cannot be written. The request stays in
// every case but the first, and goes in one step with its reply being sent: a stop at any
// point leaves the request to be answered, or its reply to be sent by FinishAnsweredRequest.
int16_t RunRobot(RunContext& ctx, const std::string& messagePath);

// Sends the reply of a request that a stopped run had answered and taken out of NETMAIL's
// messages but not let go, and drops a reply made before its request was; before the scan
// looks at any request. False, logged, when that could not be finished: until it is, every
// request waits, since the left reply holds the place of the next.
bool FinishAnsweredRequest(RunContext& ctx);

// The help text, written to the open answer file.
void RobotHelp(RunContext& ctx, int answerHandle);

}  // namespace zelt
