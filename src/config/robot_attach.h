// The attaches that are ZELT's to take over: file attaches from one of our addresses, sent by
// a program that a ROBOT line names.
#pragma once

#include <string>

#include "fido/message.h"

namespace zelt {

struct Settings;

enum RobotKindValue { kNotRobot = 0, kFileRobot = 1, kArcmailRobot = 2 };

// Which ROBOT line, if any, names the sender (compared upper-cased, whole); "~" names mark
// arcmail robots.
int RobotKindOf(const Settings& settings, const std::string& fromUserName);

// A file attach from one of our addresses by a ROBOT program. Its Sent bit is no tosser's
// word that it went out: -SCAN sets it on such an attach that it leaves waiting, so that the
// tosser does not export it meanwhile.
bool IsRobotAttach(const Settings& settings, const MsgHeader& header);

}  // namespace zelt
