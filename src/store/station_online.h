// Whether the mailer holds a flag for a station in FLAGS, so that its box is left alone.
#pragma once

#include <cstdint>

namespace zelt {

struct RunContext;

// True when FLAGS holds a file named by the station's CRC name (any extension of up to three
// characters, or none); an online station is reported once on the console and in the log.
bool StationOnline(RunContext& ctx, int16_t zone, int16_t net, int16_t node, int16_t point);
// The console and log lines of an online station, as StationOnline writes them.
void ReportStationOnline(RunContext& ctx, int16_t zone, int16_t net, int16_t node, int16_t point);

}  // namespace zelt
