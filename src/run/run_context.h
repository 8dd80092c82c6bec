// The one run context every mode receives: host, settings, counters, today and the log.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "config/settings.h"
#include "fido/flavour.h"
#include "platform/host.h"

namespace zelt {

inline constexpr const char* kVersion = "2.00b";
inline constexpr const char* kVersionDate = "08-12-95";

struct RunCounters {
  int32_t messagesTotal = 0;
  int32_t messagesKilled = 0;
  int32_t messagesOldKilled = 0;
  int32_t filesMoved = 0;
  int32_t filesKilled = 0;
  int32_t attachesKilled = 0;
  int32_t filesTouched = 0;
};

struct RunContext {
  RunContext(Host& h, Flavour f) : host(h), flavour(f) {}

  Host& host;
  Flavour flavour;
  Settings settings;
  RunCounters counters;
  int32_t todayDay = 0;
  int logHandle = -1;             // the open log, -1 while closed
  bool failureReported = false;   // a line of the table of failures was written (EXITCODES)
  bool driveProblemTold = false;  // the drive hint is given once a run
  // Configuration lines read otherwise than they look ("Config line 3: ..."), for the log
  // once it is open; the console had them as they were read.
  std::vector<std::string> configRemarks;
  // Handles that a WriteToHandle could not write whole, with the DOS error: callers that
  // need their file whole look here, since the writers deep in the modes go on regardless.
  std::map<int, int> cutWrites;
};

}  // namespace zelt
