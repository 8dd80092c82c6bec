#include "store/message_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "fido/packet.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/packet_file.h"

namespace zelt {

OpenFile OpenMessageFile(RunContext& ctx, const std::string& path, int& error,
                         const char* retryLogText) {
  OpenFile file(ctx.host, path, OpenMode::kReadShared);
  if (file.IsOpen()) return file;
  error = HostErrorNumber(ctx.host);
  if (error == dos_error::kFileNotFound || error == dos_error::kOpenFailed) return file;
  // Another program may hold the message for a moment.
  ctx.host.Wait(ctx.settings.SHARE);
  if (retryLogText != nullptr) {
    LogLine(ctx, StringPrintf("%s%d\r\n", retryLogText, error));
  }
  file = OpenFile(ctx.host, path, OpenMode::kReadShared);
  if (!file.IsOpen()) error = HostErrorNumber(ctx.host);
  return file;
}

namespace {

// Fills buffer with up to count bytes of the text behind the header: the count given, or -1
// on an error.
using TextFill = std::function<int32_t(char* buffer, size_t count)>;

// Most messages, header and text, fit one block of this size: read in one call. A block that
// comes back short is the end of the file: nothing more is asked for.
constexpr size_t kMessageBlockSize = 4096;

// A message file read from its start in whole blocks.
BlockReader MessageBlocks(Host& host, int handle) {
  return BlockReader(host, handle, kMessageBlockSize, BlockReader::End::kAtShortRead);
}

// Copies up to count bytes from where the last call stopped: fewer only at the end of the
// file; -1 on an error.
int32_t Fill(BlockReader& in, char* buffer, size_t count) {
  const size_t got = in.Take(count, buffer);
  return in.failed() ? -1 : static_cast<int32_t>(got);
}

// Reads and decodes the header: 0, or a DOS error.
int ReadHeader(Host& host, BlockReader& in, MsgHeader& header) {
  std::array<char, kMsgHeaderSize> bytes;
  const int32_t got = Fill(in, bytes.data(), kMsgHeaderSize);
  if (got != static_cast<int32_t>(kMsgHeaderSize)) {
    return got < 0 ? HostErrorNumber(host) : kErrorShortMessage;
  }
  std::array<uint8_t, kMsgHeaderSize> raw;
  for (size_t i = 0; i < kMsgHeaderSize; ++i) raw[i] = static_cast<uint8_t>(bytes[i]);
  header = DecodeMsgHeader(raw.data());
  return 0;
}

// Applies the kludges at the head of the text that fill gives: 0, or the host's error number.
// Only the kludge block at the head of the text counts; the first other line ends it.
int ApplyKludgeBlock(Host& host, const TextFill& fill, MsgHeader& header, MsgFlags& flags) {
  std::array<char, kMsgWindowSize> window;
  size_t held = 0;
  for (;;) {
    const int32_t more = fill(window.data() + held, window.size() - held);
    if (more < 0) return HostErrorNumber(host);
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
  return 0;
}

// Reads the rest of the file into text, up to its first NUL: 0, or the host's error number.
int ReadTextToNul(Host& host, BlockReader& in, std::string& text) {
  std::array<char, kMsgWindowSize> block;
  for (;;) {
    const int32_t got = Fill(in, block.data(), block.size());
    if (got < 0) return HostErrorNumber(host);
    if (got == 0) return 0;
    const auto* nul =
        static_cast<const char*>(std::memchr(block.data(), '\0', static_cast<size_t>(got)));
    if (nul != nullptr) {
      text.append(block.data(), static_cast<size_t>(nul - block.data()));
      return 0;
    }
    text.append(block.data(), static_cast<size_t>(got));
  }
}

void OverrideZones(MsgHeader& header, int16_t zoneOverride) {
  if (zoneOverride != 0) {
    header.destZone = zoneOverride;
    header.origZone = zoneOverride;
  }
}

}  // namespace

int ReadMessage(RunContext& ctx, const std::string& path, MsgHeader& header, MsgFlags& flags,
                int16_t zoneOverride) {
  flags = MsgFlags{};
  int error = 0;
  OpenFile file = OpenMessageFile(ctx, path, error);
  if (!file.IsOpen()) return error;
  Host& host = ctx.host;
  BlockReader in = MessageBlocks(host, file.handle());
  const TextFill fromFile = [&in](char* buffer, size_t count) { return Fill(in, buffer, count); };
  int status = ReadHeader(host, in, header);
  if (status == 0) status = ApplyKludgeBlock(host, fromFile, header, flags);
  file.Close();
  if (status != 0) return status;
  OverrideZones(header, zoneOverride);
  return 0;
}

int ReadMessageText(RunContext& ctx, const std::string& path, MsgHeader& header, MsgFlags& flags,
                    std::string& text, int16_t zoneOverride) {
  flags = MsgFlags{};
  text.clear();
  int error = 0;
  OpenFile message = OpenMessageFile(ctx, path, error);
  if (!message.IsOpen()) return error;
  Host& host = ctx.host;
  BlockReader in = MessageBlocks(host, message.handle());
  int status = ReadHeader(host, in, header);
  if (status == 0) status = ReadTextToNul(host, in, text);
  message.Close();
  if (status != 0) return status;
  // The kludges come from the text read, in the same windows as from the file.
  size_t at = 0;
  const TextFill fromText = [&text, &at](char* buffer, size_t count) {
    const size_t part = std::min(count, text.size() - at);
    std::memcpy(buffer, text.data() + at, part);
    at += part;
    return static_cast<int32_t>(part);
  };
  ApplyKludgeBlock(host, fromText, header, flags);
  OverrideZones(header, zoneOverride);
  return 0;
}

int AppendMessageToPacket(RunContext& ctx, const std::string& msgPath, const std::string& pktPath,
                          int16_t zoneOverride, const std::string& packetPassword,
                          RunFiles* files) {
  MsgHeader header;
  MsgFlags flags;
  if (int status = ReadMessage(ctx, msgPath, header, flags, zoneOverride); status != 0) {
    return status;
  }
  Host& host = ctx.host;
  OpenedPacket packet;
  if (!OpenPacket(ctx, pktPath, packet, files)) return HostErrorNumber(host);
  int error = 0;
  OpenFile message = OpenMessageFile(ctx, msgPath, error);
  if (!message.IsOpen()) {
    ClosePacket(packet);
    return error;
  }
  int status = 0;
  if (host.Seek(message.handle(), static_cast<int64_t>(kMsgHeaderSize), SeekFrom::kStart) < 0) {
    status = HostErrorNumber(host);
  } else {
    PackedMessage packed = PackedFromMessage(header);
    packed.packetPassword = packetPassword;
    status = AppendPackedMessage(ctx, packet, packed, HandleTextSource(host, message.handle()));
  }
  message.Close();
  ClosePacket(packet);
  return status;
}

}  // namespace zelt
