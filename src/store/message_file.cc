#include "store/message_file.h"

#include <array>
#include <cstring>

#include "fido/packet.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/packet_file.h"

namespace zelt {

namespace {

// Reads until count bytes arrived or the file ends; the count read, or -1 on an error.
int32_t ReadFull(Host& host, int handle, char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const int32_t n = host.Read(handle, buffer + got, static_cast<int32_t>(count - got));
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int32_t>(got);
}

}  // namespace

int OpenMessageFile(RunContext& ctx, const std::string& path, int& error,
                    const char* retryLogText) {
  int handle = ctx.host.Open(path, OpenMode::kReadShared);
  if (handle >= 0) return handle;
  error = HostErrorNumber(ctx.host);
  if (error == dos_error::kFileNotFound || error == dos_error::kOpenFailed) return -1;
  // Another program may hold the message for a moment.
  ctx.host.Wait(ctx.settings.SHARE);
  if (retryLogText != nullptr) {
    LogLine(ctx, StringPrintf("%s%d\r\n", retryLogText, error));
  }
  handle = ctx.host.Open(path, OpenMode::kReadShared);
  if (handle >= 0) return handle;
  error = HostErrorNumber(ctx.host);
  return -1;
}

int ReadMessage(RunContext& ctx, const std::string& path, MsgHeader& header, MsgFlags& flags,
                int16_t zoneOverride) {
  flags = MsgFlags{};
  int error = 0;
  const int handle = OpenMessageFile(ctx, path, error);
  if (handle < 0) return error;
  Host& host = ctx.host;

  std::array<char, kMsgWindowSize> window;
  const int32_t got = ReadFull(host, handle, window.data(), kMsgHeaderSize);
  if (got != static_cast<int32_t>(kMsgHeaderSize)) {
    const int status = got < 0 ? HostErrorNumber(host) : kErrorShortMessage;
    host.Close(handle);
    return status;
  }
  std::array<uint8_t, kMsgHeaderSize> raw;
  for (size_t i = 0; i < kMsgHeaderSize; ++i) raw[i] = static_cast<uint8_t>(window[i]);
  header = DecodeMsgHeader(raw.data());

  // Only the kludge block at the head of the text counts; the first other line ends it.
  int status = 0;
  size_t held = 0;
  for (;;) {
    const int32_t more = ReadFull(host, handle, window.data() + held, window.size() - held);
    if (more < 0) {
      status = HostErrorNumber(host);
      break;
    }
    held += static_cast<size_t>(more);
    if (held == 0 || window[0] == '\0') break;
    const char* start = window.data();
    const auto* cr = static_cast<const char*>(std::memchr(start, '\r', held));
    const auto* nul = static_cast<const char*>(std::memchr(start, '\0', held));
    size_t length = held;
    bool last = true;
    if (cr != nullptr && (nul == nullptr || cr < nul)) {
      length = static_cast<size_t>(cr - start);
      last = false;
    } else if (nul != nullptr) {
      length = static_cast<size_t>(nul - start);
    }
    if (length == 0 || start[0] != '\x01') break;
    ApplyKludge(ToUpper(std::string(start + 1, length - 1)), header, flags);
    if (last) break;
    const size_t drop = length + 1;
    std::memmove(window.data(), window.data() + drop, held - drop);
    held -= drop;
  }
  host.Close(handle);
  if (status != 0) return status;

  if (zoneOverride != 0) {
    header.destZone = zoneOverride;
    header.origZone = zoneOverride;
  }
  return 0;
}

int AppendMessageToPacket(RunContext& ctx, const std::string& msgPath, const std::string& pktPath,
                          int16_t zoneOverride) {
  MsgHeader header;
  MsgFlags flags;
  if (int status = ReadMessage(ctx, msgPath, header, flags, zoneOverride); status != 0) {
    return status;
  }
  Host& host = ctx.host;
  OpenedPacket packet;
  if (!OpenPacket(ctx, pktPath, packet)) return HostErrorNumber(host);
  int error = 0;
  const int message = OpenMessageFile(ctx, msgPath, error);
  if (message < 0) {
    ClosePacket(host, packet);
    return error;
  }
  int status = 0;
  if (host.Seek(message, static_cast<int64_t>(kMsgHeaderSize), SeekFrom::kStart) < 0) {
    status = HostErrorNumber(host);
  } else {
    status = AppendPackedMessage(ctx, packet, PackedFromMessage(header),
                                 HandleTextSource(host, message));
  }
  host.Close(message);
  ClosePacket(host, packet);
  return status;
}

}  // namespace zelt
