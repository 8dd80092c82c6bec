#include "fido/message.h"

#include <cstring>

#include "fido/byte_order.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/packet_file.h"

namespace zelt {

namespace {

void PutField(uint8_t* bytes, size_t offset, size_t width, const std::string& text) {
  const size_t length = std::min(text.size(), width);
  for (size_t i = 0; i < length; ++i) bytes[offset + i] = static_cast<uint8_t>(text[i]);
}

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

// One upper-cased kludge line, without its \x01.
void ApplyKludge(const std::string& kludge, MsgHeader& header, MsgFlags& flags) {
  if (kludge.starts_with("INTL ")) {
    // Points in this line are not used: FMPT and TOPT carry them.
    const std::string rest = kludge.substr(5);
    const size_t blank = rest.find(' ');
    const FidoAddress dest = ParseAddress(rest.substr(0, blank));
    header.destZone = dest.zone;
    header.destNet = dest.net;
    header.destNode = dest.node;
    if (blank != std::string::npos) {
      const FidoAddress orig = ParseAddress(rest.substr(blank + 1));
      header.origZone = orig.zone;
      header.origNet = orig.net;
      header.origNode = orig.node;
    }
  } else if (kludge.starts_with("TOPT ")) {
    header.destPoint = ReadDecimal16(kludge, 5);
  } else if (kludge.starts_with("FMPT ")) {
    header.origPoint = ReadDecimal16(kludge, 5);
  } else if (kludge.starts_with("FLAGS ")) {
    size_t at = 6;
    while (at < kludge.size()) {
      size_t end = kludge.find(' ', at);
      if (end == std::string::npos) end = kludge.size();
      const std::string_view token(kludge.data() + at, end - at);
      if (token == "DIR") flags.dir = true;
      if (token == "KFS") flags.kfs = true;
      if (token == "TFS") flags.tfs = true;
      at = end + 1;
    }
  }
}

}  // namespace

std::string MessageFileName(int16_t number) {
  return std::to_string(number) + ".msg";
}

std::array<uint8_t, kMsgHeaderSize> EncodeMsgHeader(const MsgHeader& h) {
  std::array<uint8_t, kMsgHeaderSize> b{};
  uint8_t* p = b.data();
  PutField(p, 0, kMsgNameWidth, h.fromUserName);
  PutField(p, 36, kMsgNameWidth, h.toUserName);
  PutField(p, 72, kMsgSubjectWidth, h.subject);
  PutField(p, 144, kMsgDateTimeWidth, h.dateTime);
  Put16(p, 164, h.timesRead);
  PutSigned16(p, 166, h.destNode);
  PutSigned16(p, 168, h.origNode);
  Put16(p, 170, h.cost);
  PutSigned16(p, 172, h.origNet);
  PutSigned16(p, 174, h.destNet);
  PutSigned16(p, 176, h.destZone);
  PutSigned16(p, 178, h.origZone);
  PutSigned16(p, 180, h.destPoint);
  PutSigned16(p, 182, h.origPoint);
  Put16(p, 184, h.replyTo);
  Put16(p, 186, h.attribute);
  Put16(p, 188, h.nextReply);
  return b;
}

MsgHeader DecodeMsgHeader(const uint8_t* p) {
  MsgHeader h;
  h.fromUserName = FieldText(p, kMsgNameWidth);
  h.toUserName = FieldText(p + 36, kMsgNameWidth);
  h.subject = FieldText(p + 72, kMsgSubjectWidth);
  h.dateTime = FieldText(p + 144, kMsgDateTimeWidth);
  h.timesRead = Get16(p, 164);
  h.destNode = GetSigned16(p, 166);
  h.origNode = GetSigned16(p, 168);
  h.cost = Get16(p, 170);
  h.origNet = GetSigned16(p, 172);
  h.destNet = GetSigned16(p, 174);
  h.destZone = GetSigned16(p, 176);
  h.origZone = GetSigned16(p, 178);
  h.destPoint = GetSigned16(p, 180);
  h.origPoint = GetSigned16(p, 182);
  h.replyTo = Get16(p, 184);
  h.attribute = Get16(p, 186);
  h.nextReply = Get16(p, 188);
  return h;
}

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

PackedMessage PackedFromMessage(const MsgHeader& header) {
  PackedMessage message;
  message.orig = header.Orig();
  message.dest = header.Dest();
  message.attribute = static_cast<uint16_t>(header.attribute & ~kAttrFileAttached);
  message.dateTime = header.dateTime;
  message.toUserName = header.toUserName;
  message.fromUserName = header.fromUserName;
  message.subject = header.subject;
  return message;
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
