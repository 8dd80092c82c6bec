#include "scan/waiting_attach.h"

#include <array>
#include <cstdint>

#include "config/robot_attach.h"
#include "fido/text.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/packet_file.h"

namespace zelt {

bool MarkAttachWaiting(RunContext& ctx, const std::string& path, const MsgHeader& seen) {
  Host& host = ctx.host;
  OpenFile file(host, path, OpenMode::kReadWrite);
  const int handle = file.handle();
  if (!file.IsOpen()) {
    if (dos_error::IsMissingFile(host.LastError())) return true;
    LogLine(ctx, StringPrintf("Can't mark message %s as waiting! Error %d\r\n",
                              FileNamePart(path).c_str(), HostErrorNumber(host)));
    return false;
  }
  std::array<uint8_t, kMsgHeaderSize> bytes{};
  bool done = host.Read(handle, bytes.data(), static_cast<int32_t>(bytes.size())) ==
              static_cast<int32_t>(bytes.size());
  MsgHeader header = done ? DecodeMsgHeader(bytes.data()) : MsgHeader{};
  // Another message under the number, or one that is no longer such an attach, is not ours.
  const bool same = done && header.subject == seen.subject &&
                    header.fromUserName == seen.fromUserName &&
                    (header.attribute & kAttrFileAttached) != 0;
  if (same && (header.attribute & kAttrSent) == 0) {
    const std::array<uint8_t, kMsgHeaderSize> before = EncodeMsgHeader(header);
    header.attribute |= kAttrSent;
    const std::array<uint8_t, kMsgHeaderSize> marked = EncodeMsgHeader(header);
    // Only the byte the bit lies in is written: a write of one byte is never torn, and the
    // rest of the header stays byte for byte as its writer left it.
    size_t at = 0;
    while (at < marked.size() && marked[at] == before[at]) ++at;
    done = at < marked.size() &&
           host.Seek(handle, static_cast<int64_t>(at), SeekFrom::kStart) >= 0 &&
           host.Write(handle, &marked[at], 1) == 1;
  }
  if (!done) {
    LogLine(ctx, StringPrintf("Can't mark message %s as waiting! Error %d\r\n",
                              FileNamePart(path).c_str(), HostErrorNumber(host)));
  }
  return done;
}

}  // namespace zelt
