// Type 2 packets (with the zone and point fields of the 2+ header): the 58-byte packet
// header, the 34-byte packed-message header, the bytes of a message and of a packet held in
// memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "fido/flavour.h"
#include "platform/host.h"

namespace zelt {

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kPackedHeaderSize = 34;
inline constexpr size_t kPackedDateTimeSize = 20;
inline constexpr size_t kPacketBlockSize = 2048;
// 0xFE is the code the product list keeps for programs that have no code of their own.
inline constexpr uint8_t kProductCode = 0xFE;
inline constexpr uint16_t kPacketType = 2;
inline constexpr uint16_t kPackedMessageType = 2;
inline constexpr uint16_t kPacketBaud = 2400;
inline constexpr uint8_t kPacketRevision = 1;

struct PacketHeader {
  int16_t origNode = 0;
  int16_t destNode = 0;
  uint16_t year = 0;   // all four digits
  uint16_t month = 0;  // January is 0
  uint16_t day = 0;    // 1-31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t baud = 0;
  uint16_t packetType = 0;
  int16_t origNet = 0;
  int16_t destNet = 0;
  uint8_t productCode = 0;
  uint8_t revision = 0;
  std::array<uint8_t, 8> password{};
  int16_t qOrigZone = 0;  // the zone pair behind the password
  int16_t qDestZone = 0;
  uint16_t auxNet = 0;
  uint16_t capabilityCopy = 0;
  uint8_t productCodeHigh = 0;
  uint8_t minorRevision = 0;
  uint16_t capability = 0;
  int16_t origZone = 0;  // the zone pair ahead of the points
  int16_t destZone = 0;
  int16_t origPoint = 0;
  int16_t destPoint = 0;
  uint32_t productData = 0;
};

struct PackedHeader {
  uint16_t messageType = 0;
  int16_t origNode = 0;
  int16_t destNode = 0;
  int16_t origNet = 0;
  int16_t destNet = 0;
  uint16_t attribute = 0;
  uint16_t cost = 0;
  std::string dateTime;  // up to 20 bytes, cut at the first NUL
};

std::array<uint8_t, kPacketHeaderSize> EncodePacketHeader(const PacketHeader& header);
PacketHeader DecodePacketHeader(const uint8_t* bytes);  // kPacketHeaderSize bytes
std::array<uint8_t, kPackedHeaderSize> EncodePackedHeader(const PackedHeader& header);
PackedHeader DecodePackedHeader(const uint8_t* bytes);  // kPackedHeaderSize bytes

// The header of a new packet: addresses of its first message, the given clock, and the
// values every packet of this program carries.
PacketHeader NewPacketHeader(const FidoAddress& orig, const FidoAddress& dest, const HostDate& date,
                             const HostTime& time);

// "\x01VIA: ZELT for DOS.\r" or "\x01VIA: ZELT for OS/2.\r".
std::string ViaLine(Flavour flavour);

// Where the text of a packed message comes from: fills up to size bytes and gives the count,
// 0 at the end, -1 on a read error. The text ends at the first NUL it delivers.
using TextSource = std::function<int32_t(char* buffer, int32_t size)>;
// A source that hands out a fixed text.
TextSource StringTextSource(const std::string& text);

struct PacketClock {
  HostDate date;
  HostTime time;
};

PacketClock CurrentClock(Host& host);
// The 19 characters of a message date for a clock ("22 Dec 26  12:00:00").
std::string DateTimeText(const PacketClock& clock);

// One message as an append writes it.
struct PackedMessage {
  FidoAddress orig;  // all four parts go into a new packet header; net and node into the
  FidoAddress dest;  // packed-message header
  uint16_t attribute = 0;
  std::string dateTime;  // the date text, up to 20 bytes
  std::string toUserName;
  std::string fromUserName;
  std::string subject;
  // Kludge lines of our own message that go ahead of the VIA line; empty for a message passed on.
  std::string kludges;
  // The clock of a new packet header; the host's clock when not given.
  std::optional<PacketClock> clock;
  // The password of a new packet header (at most 8 bytes, the rest of the field zero): the
  // link's packet password, without which a secure tosser refuses the packet.
  std::string packetPassword;
};

struct PacketMessage {
  PackedHeader header;
  std::string toUserName;
  std::string fromUserName;
  std::string subject;
  std::string text;
};

enum class PacketRead {
  kMessage,      // a whole packed message was read
  kEnd,          // the end marker
  kNoEndMarker,  // the packet ends between two messages without its end marker
  kTruncated,    // the packet ends inside a message; what was read stands in the message
};

// A text of a packed message as a packet holds it: up to its first NUL, then one NUL.
void AppendText(std::string& out, const std::string& text);

// The bytes of a read message as a packet holds them: packed header, the four texts each
// ended by one NUL (texts are written up to their first NUL).
std::string EncodePacketMessage(const PacketMessage& message);

// Decodes what stands in bytes from at, behind the packet header, and moves at behind it: a
// whole message, the end marker, or a message cut off, which takes the rest of the bytes and
// leaves what was there in message.
PacketRead DecodePacketMessage(std::string_view bytes, size_t& at, PacketMessage& message);

// A whole packet held in memory, for tests and small tools.
struct PacketContents {
  bool hasHeader = false;
  PacketHeader header;
  std::vector<PacketMessage> messages;
  bool endMarker = false;  // the reading stopped at an end marker
  bool truncated = false;  // the last message was cut off (it is not in messages)
};
PacketContents ParsePacket(const std::string& bytes);

}  // namespace zelt
