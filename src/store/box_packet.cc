#include "store/box_packet.h"

#include <array>
#include <cstring>

#include "config/settings.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/directory.h"
#include "store/message_file.h"
#include "store/node_paths.h"
#include "store/node_session.h"
#include "store/packet_file.h"

namespace zelt {

std::string PacketSubject(const RunContext& ctx, const std::string& subject) {
  if (!ctx.settings.KEEPHEADER) return kFilteredSubject;
  const size_t blank = subject.find(' ');
  const std::string first = subject.substr(0, blank);
  const std::string second = blank == std::string::npos ? "" : subject.substr(blank + 1);
  return FileNamePart(first) + " " + FileNamePart(second);
}

int MessageToPacket(RunContext& ctx, const std::string& msgPath, const std::string& boxDir,
                    NodeSession& session) {
  Host& host = ctx.host;
  MsgHeader header;
  MsgFlags flags;
  if (int status = ReadMessage(ctx, msgPath, header, flags, ZoneOverride(ctx.settings));
      status != 0) {
    return status;
  }
  if (const int error = MakeDirectoryThere(ctx, boxDir, session); error != 0) return error;
  OpenedPacket packet;
  if (!OpenPacket(ctx, boxDir + "\\" + kBoxPacketName, packet)) return HostErrorNumber(host);
  int error = 0;
  const int message = OpenMessageFile(ctx, msgPath, error, "MSG2PKT ERROR ");
  if (message < 0) {
    ClosePacket(host, packet);
    return error;
  }
  LogDebug(ctx, "Put message to PKT...");
  PackedMessage packed = PackedFromMessage(header);
  packed.subject = PacketSubject(ctx, header.subject);
  int status = 0;
  if (host.Seek(message, static_cast<int64_t>(kMsgHeaderSize), SeekFrom::kStart) < 0) {
    status = HostErrorNumber(host);
  } else {
    status = AppendPackedMessage(ctx, packet, packed, HandleTextSource(host, message));
  }
  host.Close(message);
  ClosePacket(host, packet);
  LogDebug(ctx, "Done\r\n");
  return status;
}

int MessageToPacket(RunContext& ctx, const std::string& msgPath, const std::string& boxDir) {
  NodeSession none = NoSession();
  return MessageToPacket(ctx, msgPath, boxDir, none);
}

bool MessageHasBody(RunContext& ctx, const std::string& msgPath, bool* read) {
  Host& host = ctx.host;
  if (read != nullptr) *read = false;
  int error = 0;
  const int handle = OpenMessageFile(ctx, msgPath, error, "ISMSGBODY ERROR ");
  if (handle < 0) return false;
  LogDebug(ctx, "Check is message has a body...");

  bool body = false;
  bool whole = false;
  if (host.Seek(handle, static_cast<int64_t>(kMsgHeaderSize), SeekFrom::kStart) >= 0) {
    // A line is judged by its first byte (after a line feed that follows the CR before it);
    // the rest of a line, however long, is only skipped to its CR.
    enum class State { kLineStart, kAfterLineFeed, kSkipLine } state = State::kLineStart;
    std::array<char, kMsgWindowSize> window;
    bool done = false;
    while (!done) {
      const int32_t got = host.Read(handle, window.data(), static_cast<int32_t>(window.size()));
      whole = got == 0;
      if (got <= 0) break;
      const char* at = window.data();
      const char* end = at + got;
      while (at < end) {
        const char c = *at;
        if (c == '\0') {
          whole = done = true;
          break;
        }
        if (state == State::kSkipLine) {
          const size_t left = static_cast<size_t>(end - at);
          const auto* nul = static_cast<const char*>(std::memchr(at, '\0', left));
          const size_t scan = nul != nullptr ? static_cast<size_t>(nul - at) : left;
          const auto* cr = static_cast<const char*>(std::memchr(at, '\r', scan));
          if (cr == nullptr) {
            at += scan;
            continue;
          }
          at = cr + 1;
          state = State::kLineStart;
          continue;
        }
        if (c == '\n' && state == State::kLineStart) {
          state = State::kAfterLineFeed;
          ++at;
          continue;
        }
        if (c == '\r') {
          state = State::kLineStart;
          ++at;
          continue;
        }
        if (c != '\x01') {
          body = whole = done = true;
          break;
        }
        state = State::kSkipLine;
        ++at;
      }
    }
  }
  host.Close(handle);
  LogDebug(ctx, "Done\r\n");
  if (read != nullptr) *read = whole;
  return body;
}

std::optional<bool> LetterToKeep(RunContext& ctx, const std::string& msgPath) {
  Host& host = ctx.host;
  bool read = false;
  const bool body = MessageHasBody(ctx, msgPath, &read);
  if (!read && !dos_error::IsMissingFile(host.LastError())) {
    LogLine(ctx, StringPrintf("Can't read message %s! Error %d\r\n", FileNamePart(msgPath).c_str(),
                              host.LastError()));
    return std::nullopt;
  }
  return body;
}

}  // namespace zelt
