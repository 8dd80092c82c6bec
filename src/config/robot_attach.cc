/*
 * Recognises robot file attaches by combining the attach bit, our own sending addresses and a
 * match of the sender against the ROBOT names.
 */
#include "config/robot_attach.h"

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/text.h"

namespace zelt {

int RobotKindOf(const Settings& settings, const std::string& fromUserName) {
  const std::string from = ToUpper(fromUserName);
  for (const std::string& robot : settings.ROBOT) {
    if (!robot.empty() && robot[0] == '~') {
      // Comparing from position 1 skips the tilde, so ~TIC matches TIC but not TICK.
      if (robot.compare(1, std::string::npos, from) == 0) return kArcmailRobot;
    } else if (robot == from) {
      return kFileRobot;
    }
  }
  return kNotRobot;
}

bool IsRobotAttach(const Settings& settings, const MsgHeader& header) {
  return (header.attribute & kAttrFileAttached) != 0 && IsOwnAddress(settings, header.Orig()) &&
         RobotKindOf(settings, header.fromUserName) != kNotRobot;
}

}  // namespace zelt
