// A ROBOT program's attach that -SCAN leaves in NETMAIL for a later run (a bundle of today, a
// station the mailer is working with, a disk short of space) gets the Sent attribute: a
// tosser that exports the node's netmail (crashmail's SCAN, run for the robot's replies)
// exports no Sent message, and would otherwise route the file under its DOS path into its
// own outbound and delete the message. The later -SCAN takes such a message over as any other.
#pragma once

#include <string>

#include "fido/message.h"

namespace zelt {

struct RunContext;

// Sets Sent on the message at path when it still stands as the walk read it (seen) and is a
// ROBOT program's attach without it; a message gone (taken over meanwhile) is left. False
// (logged) when the bit could not be written.
bool MarkAttachWaiting(RunContext& ctx, const std::string& path, const MsgHeader& seen);

}  // namespace zelt
