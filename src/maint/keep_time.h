// How long a node's attaches and box-packet messages are kept, and when a thing is old.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

struct KeepTimes {
  int16_t files = 0;    // file attaches and box-packet messages
  int16_t arcmail = 0;  // arcmail attaches (kind 1)

  int16_t ForKind(int16_t kind) const { return kind == 1 ? arcmail : files; }
};

// The node's -F and -A, else KEEP_FILES and KEEP_ARC; either one that works out to 0 falls
// back to KEEP_FILES.
KeepTimes KeepTimesFor(RunContext& ctx, const FidoAddress& address);

// True when a thing dated dayNumber is older than keepDays: the age as an unsigned 32-bit
// number against the keep time widened with its sign (a negative keep time never ends). A
// date after today is not old: the clock stands behind it, so its age is unknown.
bool IsOld(int32_t todayDay, int32_t dayNumber, int16_t keepDays);

// True when dayNumber lies after todayDay.
bool IsAfterToday(int32_t todayDay, int32_t dayNumber);

// The line -KILL logs once for a base file whose attaches or box letters were kept for a date
// after today.
std::string DatedAfterTodayText(const std::string& basePath);

}  // namespace zelt
