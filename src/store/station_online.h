// Whether the mailer holds a flag for a station in FLAGS, so that its box is left alone; and
// ZELT's own flag for a station whose box it is about to change.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

// True when FLAGS holds a file named by the station's CRC name (any extension of up to three
// characters, or none); an online station is reported once on the console and in the log.
bool StationOnline(RunContext& ctx, const FidoAddress& station);
// StationOnline, but the station's node list of this scan is no flag: the robot answers a
// station whose attaches wait in NETMAIL, which has nothing to do with the mailer.
bool StationOnlineToRobot(RunContext& ctx, const FidoAddress& station);
// The same look, telling nothing: a search that could not be made counts as a flag.
bool StationFlagged(RunContext& ctx, const FidoAddress& station);
// The console and log lines of an online station, as StationOnline writes them.
void ReportStationOnline(RunContext& ctx, const FidoAddress& station);

enum class StationLock {
  kLocked,  // ZELT's flag stands and no other: the box is ZELT's until UnlockStation
  kOnline,  // another flag of the station stands, or one of ZELT's name; nothing of ZELT's left
  kFailed,  // no flag could be made, or FLAGS could not be searched (logged); nothing left
};

// Lock, then look: ZELT's flag for the station is made (written whole beside it, then put
// in place only where no file of its name stands), and only then is FLAGS searched for any
// other flag of the station. Reports nothing; callers report an online station as they must.
StationLock LockStation(RunContext& ctx, const FidoAddress& station);
// Deletes ZELT's flag for the station, once its box is done with.
void UnlockStation(RunContext& ctx, const FidoAddress& station);
// Deletes the station flags a stopped run left: those that hold ZELT's text, and the scratch
// they are written in. Called while the busy flag is held, when no flag of this run stands.
void RemoveLeftStationFlags(RunContext& ctx);

}  // namespace zelt
