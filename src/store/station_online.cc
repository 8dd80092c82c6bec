#include "store/station_online.h"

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
  bool online = ctx.host.FindFirst(pattern, kAttrNormal, entry) == 0;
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
