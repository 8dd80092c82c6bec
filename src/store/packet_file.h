// A packet on disk: opened for appends through the one appender, walked from its start,
// and replaced whole.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "fido/packet.h"
#include "platform/host.h"
#include "platform/open_file.h"

namespace zelt {

struct RunContext;
struct RunFiles;

// A source that reads an open file from its current position in blocks.
TextSource HandleTextSource(Host& host, int handle);

// A packet opened for appends. A packet that does not exist yet is not created on opening:
// its first message is written beside it and put in place whole.
struct OpenedPacket {
  std::string path;
  OpenFile file;              // not open while the packet does not exist
  RunFiles* files = nullptr;  // where its end is kept for the next append, when given
};

// Opens a packet for reading and writing; false (with the host's error set) when it exists
// but cannot be opened. files: what the run knows of the packets it wrote, when given.
bool OpenPacket(RunContext& ctx, const std::string& path, OpenedPacket& packet,
                RunFiles* files = nullptr);
void ClosePacket(OpenedPacket& packet);

// Appends one packed message: a new header when the packet is new, else behind its last
// whole message, so that a tail cut off by an earlier stop is written over; then the packed
// header, the three names with one NUL each, the message's own kludges, the VIA line, the text
// up to its first NUL, one NUL and the end marker, all in one write. Gives 0, or the host's error
// number; on an error nothing is appended and every whole message of the packet still stands before
// an end marker.
// endKnown: the caller made sure the packet is the file this run last appended to, at the
// size it left, so its end marker needs no look.
int AppendPackedMessage(RunContext& ctx, OpenedPacket& packet, const PackedMessage& message,
                        const TextSource& text, bool endKnown = false);

// The bytes AppendPackedMessage writes for one message, its end marker left out: the packed
// header, the three names and the text, each with its NUL. 0, or the host's error number.
int EncodePackedLetter(RunContext& ctx, const PackedMessage& message, const TextSource& text,
                       std::string& bytes);

// OpenPacket, AppendPackedMessage and close: 0 or the host's error number.
int AppendToPacket(RunContext& ctx, const std::string& packetPath, const PackedMessage& message,
                   const TextSource& text, RunFiles* files = nullptr);

// Moves a packet written whole in TMP over the packet; true when the new version stands.
bool ReplacePacket(RunContext& ctx, const std::string& scratchPath, const std::string& packetPath);

// One walk over a packet from its start.
struct PacketWalk {
  bool wholeHeader = false;
  std::array<uint8_t, kPacketHeaderSize> header{};
  int64_t wholeEnd = 0;    // where the header and the whole messages end
  bool endMarker = false;  // an end marker stands at wholeEnd
  bool cut = false;        // a message was begun behind wholeEnd and not finished
  bool readFailed = false;
};

// Called for each whole message with its packed header and all its bytes (header and the
// four texts with their NULs).
using PacketVisitor = std::function<void(const PackedHeader& header, const std::string& bytes)>;

// Reads an open packet from its start up to its end marker or its end. Only whole messages
// are visited; a message cut off by a stop is not one. Without a visitor nothing is copied.
PacketWalk WalkPacket(Host& host, int handle, const PacketVisitor& visit = nullptr);

// An offset that no whole message of the packet ends behind now (0 when it is not there):
// every message appended from now on ends behind it. A packet files knows is not looked at.
int64_t WholeEndBound(RunContext& ctx, const std::string& path, const RunFiles* files = nullptr);

// The whole messages of a packet that end behind offset from, each as EncodePackedLetter gives
// it. read is false when the packet could not be read to its end; a
// packet that is not there holds none.
std::multiset<std::string> LettersBehind(Host& host, const std::string& path, int64_t from,
                                         bool& read);

// The end marker written at offset at and the file cut right behind it: the packet ends with
// the whole messages before at. The marker goes first, so the packet parses at every moment.
bool EndPacketAt(Host& host, int handle, int64_t at);

// The host's last error, never 0: a failure that reported no error gives 31.
int HostErrorNumber(Host& host);

}  // namespace zelt
