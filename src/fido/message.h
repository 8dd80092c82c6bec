// Stored netmail messages: the 190-byte header, the kludges at the head of the text, and the
// append of a message to a packet.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;
struct PackedMessage;

inline constexpr size_t kMsgHeaderSize = 190;
inline constexpr size_t kMsgNameWidth = 36;
inline constexpr size_t kMsgSubjectWidth = 72;
inline constexpr size_t kMsgDateTimeWidth = 20;
// What a message shorter than its header reads as when the host reports no error of its own
// (the DOS error "reached the end of the file").
inline constexpr int kErrorShortMessage = 38;
// The text window of the kludge scan.
inline constexpr size_t kMsgWindowSize = 2048;

inline constexpr uint16_t kAttrPrivate = 0x0001;
inline constexpr uint16_t kAttrSent = 0x0008;
inline constexpr uint16_t kAttrFileAttached = 0x0010;
inline constexpr uint16_t kAttrKillSent = 0x0080;
inline constexpr uint16_t kAttrLocal = 0x0100;
inline constexpr uint16_t kAttrHoldForPickup = 0x0200;

// The file name of a message we create: "5.msg". Tossers on case-sensitive file systems look
// for "*.msg" alone; our own searches ignore case, so "5.MSG" from a DOS program is read too.
std::string MessageFileName(int16_t number);

struct MsgHeader {
  // Text fields hold the text up to the field's first NUL (all of a full field).
  std::string fromUserName;  // 36 bytes at 0
  std::string toUserName;    // 36 bytes at 36
  std::string subject;       // 72 bytes at 72
  std::string dateTime;      // 20 bytes at 144
  uint16_t timesRead = 0;
  int16_t destNode = 0;
  int16_t origNode = 0;
  uint16_t cost = 0;
  int16_t origNet = 0;
  int16_t destNet = 0;
  int16_t destZone = 0;
  int16_t origZone = 0;
  int16_t destPoint = 0;
  int16_t origPoint = 0;
  uint16_t replyTo = 0;
  uint16_t attribute = 0;
  uint16_t nextReply = 0;

  FidoAddress Orig() const { return {origZone, origNet, origNode, origPoint}; }
  FidoAddress Dest() const { return {destZone, destNet, destNode, destPoint}; }
};

// The tosser has sent it already (it leaves exported messages so): handed on once more, the
// node would get it twice.
inline bool SentByTosser(const MsgHeader& header) {
  return (header.attribute & kAttrSent) != 0;
}

struct MsgFlags {
  bool dir = false;
  bool kfs = false;
  bool tfs = false;
};

// Text fields longer than their width are cut to it; shorter ones are padded with NULs.
std::array<uint8_t, kMsgHeaderSize> EncodeMsgHeader(const MsgHeader& header);
MsgHeader DecodeMsgHeader(const uint8_t* bytes);  // kMsgHeaderSize bytes

// Opens a message for reading, shared with other programs. An open refused for another reason
// than a missing file (2, 110) is tried once more after SHARE seconds; when retryLogText is
// given, a stamp, that text, the error number and "\r\n" go to the log before the retry.
// Gives the handle, or -1 with error set to the host's error number (never 0).
int OpenMessageFile(RunContext& ctx, const std::string& path, int& error,
                    const char* retryLogText = nullptr);

// Reads the header and the kludges at the head of the text (INTL, TOPT, FMPT, FLAGS), then
// sets both zones to zoneOverride when it is not 0. Gives 0, or a DOS error (never 0) when
// the file cannot be opened or is shorter than its header.
int ReadMessage(RunContext& ctx, const std::string& path, MsgHeader& header, MsgFlags& flags,
                int16_t zoneOverride);

// The packed message a stored message becomes: its addresses, its attribute without
// FileAttached, its date text and names, and its own subject.
PackedMessage PackedFromMessage(const MsgHeader& header);

// Appends the message, as a packed message, to the packet (created when missing). The message
// file is left in place. Gives 0, or the DOS error of the failing step.
int AppendMessageToPacket(RunContext& ctx, const std::string& msgPath, const std::string& pktPath,
                          int16_t zoneOverride);

}  // namespace zelt
