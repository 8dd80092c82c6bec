/*
 * Works out how many days a node's files and arcmail are kept, and tells from day numbers whether
 * a thing has outlived its time.
 */
#include "maint/keep_time.h"

#include "config/node_table.h"
#include "run/run_context.h"

namespace zelt {

KeepTimes KeepTimesFor(RunContext& ctx, const FidoAddress& address) {
  KeepTimes keep;
  keep.files = static_cast<int16_t>(NodeLookup(ctx, kLookupKeepFiles, address));
  if (keep.files == 0) keep.files = ctx.settings.KEEP_FILES;
  keep.arcmail = static_cast<int16_t>(NodeLookup(ctx, kLookupKeepArc, address));
  // With KEEP_FILES 7 and KEEP_ARC 3, a node's -A0 ends as 7, not 3.
  if (keep.arcmail == 0) keep.arcmail = ctx.settings.KEEP_FILES;
  return keep;
}

bool IsAfterToday(int32_t todayDay, int32_t dayNumber) {
  return dayNumber > todayDay;
}

std::string DatedAfterTodayText(const std::string& basePath) {
  return "Attaches dated after today kept in " + basePath + ": is the clock right?\r\n";
}

bool IsOld(int32_t todayDay, int32_t dayNumber, int16_t keepDays) {
  if (IsAfterToday(todayDay, dayNumber)) return false;
  // Unsigned, because the signed difference could overflow: 17000 against INT32_MIN gives
  // 2147500648.
  const uint32_t age = static_cast<uint32_t>(todayDay) - static_cast<uint32_t>(dayNumber);
  return age > static_cast<uint32_t>(static_cast<int32_t>(keepDays));
}

}  // namespace zelt
