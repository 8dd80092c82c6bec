// A stored message on disk: opened shared, read up to the end of its kludges, appended to a
// packet.
#pragma once

#include <cstdint>
#include <string>

#include "fido/message.h"
#include "platform/open_file.h"

namespace zelt {

struct RunContext;
struct RunFiles;

// Opens a message for reading, shared with other programs. An open refused for another reason
// than a missing file (2, 110) is tried once more after SHARE seconds; when retryLogText is
// given, a stamp, that text, the error number and "\r\n" go to the log before the retry.
// Gives the file, or one that is not open with error set to the host's error number (never 0).
OpenFile OpenMessageFile(RunContext& ctx, const std::string& path, int& error,
                         const char* retryLogText = nullptr);

// Reads the header and the kludges at the head of the text (INTL, TOPT, FMPT, FLAGS), then
// sets both zones to zoneOverride when it is not 0. Gives 0, or a DOS error (never 0) when
// the file cannot be opened or is shorter than its header.
int ReadMessage(RunContext& ctx, const std::string& path, MsgHeader& header, MsgFlags& flags,
                int16_t zoneOverride);

// ReadMessage that also gives the text behind the header up to its first NUL (all of it when
// it has none), read in the same one opening.
int ReadMessageText(RunContext& ctx, const std::string& path, MsgHeader& header, MsgFlags& flags,
                    std::string& text, int16_t zoneOverride);

// Appends the message, as a packed message, to the packet (created when missing, with the
// given packet password in its header). The message file is left in place. Gives 0, or the
// DOS error of the failing step. files: what the run knows of the packets it wrote, when given.
int AppendMessageToPacket(RunContext& ctx, const std::string& msgPath, const std::string& pktPath,
                          int16_t zoneOverride, const std::string& packetPassword = {},
                          RunFiles* files = nullptr);

}  // namespace zelt
