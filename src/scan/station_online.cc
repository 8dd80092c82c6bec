#include "scan/station_online.h"

#include "fido/address.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"

namespace zelt {

bool StationOnline(RunContext& ctx, int16_t zone, int16_t net, int16_t node, int16_t point) {
  FidoAddress address{zone, net, node, point};
  std::string pattern = WithBackslash(ctx.settings.FLAGS) + AddressHashName(address) + ".???";
  FindEntry entry;
  const int status = ctx.host.FindFirst(pattern, kAttrNormal, entry);
  bool online = status == 0;
  if (!online && status != dos_error::kFileNotFound && status != dos_error::kPathNotFound &&
      status != dos_error::kNoMoreFiles) {
    // FLAGS could not be looked through: the station may be busy, and is left alone as if.
    LogLine(ctx, StringPrintf("Can't search %s, error %d: the station is taken as online\r\n",
                              pattern.c_str(), status));
    ctx.host.FindClose(entry);
    return true;
  }
  if (online) {
    ReportStationOnline(ctx, zone, net, node, point);
    // Every further flag of the station belongs to the same one report.
    while (ctx.host.FindNext(entry) == 0) {
    }
  }
  ctx.host.FindClose(entry);
  return online;
}

void ReportStationOnline(RunContext& ctx, int16_t zone, int16_t net, int16_t node, int16_t point) {
  FidoAddress address{zone, net, node, point};
  ctx.host.Console("Station " + FormatAddressUnsigned(address) + " online - skipped!\n");
  LogLine(ctx, "Station " + FormatAddress(address, true) + " online! Skipped...\r\n");
}

}  // namespace zelt
