#include "store/packet_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "fido/byte_order.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/run_context.h"
#include "store/file_ops.h"
#include "store/run_files.h"

namespace zelt {

TextSource HandleTextSource(Host& host, int handle) {
  auto in = std::make_shared<BlockReader>(host, handle, kPacketBlockSize);
  return [in](char* buffer, int32_t size) -> int32_t {
    const std::string_view block = in->NextBlock(static_cast<size_t>(size));
    if (in->failed()) return -1;
    // An empty block at the end may have no data at all.
    if (!block.empty()) std::memcpy(buffer, block.data(), block.size());
    return static_cast<int32_t>(block.size());
  };
}

int HostErrorNumber(Host& host) {
  const int error = host.LastError();
  return error != 0 ? error : dos_error::kGeneralFailure;
}

bool OpenPacket(RunContext& ctx, const std::string& path, OpenedPacket& packet, RunFiles* files) {
  Host& host = ctx.host;
  packet = OpenedPacket{path, OpenFile(host, path, OpenMode::kReadWrite), files};
  return packet.file.IsOpen() || dos_error::IsMissingFile(host.LastError());
}

void ClosePacket(OpenedPacket& packet) {
  packet.file.Close();
}

bool ReplacePacket(RunContext& ctx, const std::string& scratchPath, const std::string& packetPath) {
  const int16_t moved = FMOVE(ctx, scratchPath, DirectoryPart(packetPath));
  // An erase failure comes after the copy stood in place.
  const bool inPlace = moved == kFileDone || (moved <= -kEraseFailure && moved > -kMoveFailure);
  if (moved != kFileDone) ctx.host.Delete(scratchPath);
  return inPlace;
}

bool EndPacketAt(Host& host, int handle, int64_t at) {
  static constexpr char kEndMarker[2] = {0, 0};
  return host.Seek(handle, at, SeekFrom::kStart) == at && host.Write(handle, kEndMarker, 2) == 2 &&
         host.Truncate(handle, at + 2) == 0;
}

namespace {

// The size this run's last append left the packet (key upper case), or -1 when not known.
int64_t KnownEnd(const RunFiles* files, const std::string& key) {
  if (files == nullptr) return -1;
  const auto known = files->packetEnds.find(key);
  return known != files->packetEnds.end() ? known->second : -1;
}

// Whether a packet still has the size this run's last append gave it, end marker and all. One
// byte more is asked for than the marker: a read that comes back short is the end of the file.
bool EndsAsLeft(Host& host, int handle, int64_t size) {
  if (size < 2 || host.Seek(handle, size - 2, SeekFrom::kStart) != size - 2) return false;
  BlockReader in(host, handle, 3);
  const std::string_view tail = in.NextBlock();
  return tail.size() == 2 && tail[0] == 0 && tail[1] == 0;
}

// Writes a message and its end marker where the last whole message ends. A write that fails
// halfway gets the end marker back in front of what it left, and the packet is cut right
// behind it, so it is again its header, its whole messages and the end marker.
int WriteBehindLastMessage(Host& host, int handle, int64_t at, const std::string& bytes) {
  if (host.Seek(handle, at, SeekFrom::kStart) != at) return HostErrorNumber(host);
  const int32_t size = static_cast<int32_t>(bytes.size());
  const int32_t written = host.Write(handle, bytes.data(), size);
  if (written == size) return 0;
  const int error = written < 0 ? HostErrorNumber(host) : dos_error::kDiskFull;
  EndPacketAt(host, handle, at);
  return error;
}

// A new packet is written whole in TMP and then put in place, so no stop leaves it cut.
int WriteNewPacket(RunContext& ctx, OpenedPacket& packet, const std::string& bytes) {
  Host& host = ctx.host;
  ClosePacket(packet);
  const std::string scratchPath = PacketScratchPath(ctx.settings.TMP, packet.path);
  host.Delete(scratchPath);
  OpenFile scratch(host, scratchPath, OpenMode::kCreateExclusive);
  if (!scratch.IsOpen()) return HostErrorNumber(host);
  const int32_t size = static_cast<int32_t>(bytes.size());
  const int32_t written = host.Write(scratch.handle(), bytes.data(), size);
  int error = written == size ? 0 : written < 0 ? HostErrorNumber(host) : dos_error::kDiskFull;
  // On disk before it is renamed into place: a power cut must not leave an empty packet.
  if (error == 0) error = SyncFile(ctx, scratch.handle());
  scratch.Close();
  if (error != 0) {
    host.Delete(scratchPath);
    return error;
  }
  // The first letter of a box is no move of a file: only another drive needs the copy.
  const bool renamed = host.Rename(scratchPath, packet.path) == 0;
  if (!renamed && (host.LastError() != dos_error::kNotSameDevice ||
                   !ReplacePacket(ctx, scratchPath, packet.path))) {
    const int moveError = HostErrorNumber(host);
    host.Delete(scratchPath);
    return moveError;
  }
  packet.file = OpenFile(host, packet.path, OpenMode::kReadWrite);
  return 0;
}

}  // namespace

int EncodePackedLetter(RunContext& ctx, const PackedMessage& message, const TextSource& text,
                       std::string& bytes) {
  PackedHeader packed;
  packed.messageType = kPackedMessageType;
  packed.origNode = message.orig.node;
  packed.destNode = message.dest.node;
  packed.origNet = message.orig.net;
  packed.destNet = message.dest.net;
  packed.attribute = message.attribute;
  packed.cost = 0;
  packed.dateTime = message.dateTime;
  const auto packedBytes = EncodePackedHeader(packed);
  bytes.assign(packedBytes.begin(), packedBytes.end());
  AppendText(bytes, message.toUserName);
  AppendText(bytes, message.fromUserName);
  AppendText(bytes, message.subject);
  bytes += message.kludges;
  bytes += ViaLine(ctx.flavour);

  // The whole text is read first: a letter that cannot be read to its end is not packed.
  std::array<char, kPacketBlockSize> block;
  for (;;) {
    const int32_t count = text(block.data(), static_cast<int32_t>(block.size()));
    if (count < 0) return HostErrorNumber(ctx.host);
    if (count == 0) break;
    const auto* nul =
        static_cast<const char*>(std::memchr(block.data(), 0, static_cast<size_t>(count)));
    const size_t length =
        nul != nullptr ? static_cast<size_t>(nul - block.data()) : static_cast<size_t>(count);
    bytes.append(block.data(), length);
    if (nul != nullptr) break;
  }
  // The text's NUL.
  bytes.push_back('\0');
  return 0;
}

int AppendPackedMessage(RunContext& ctx, OpenedPacket& packet, const PackedMessage& message,
                        const TextSource& text, bool endKnown) {
  Host& host = ctx.host;
  std::string bytes;
  if (const int status = EncodePackedLetter(ctx, message, text, bytes); status != 0) return status;
  // The end marker.
  bytes.append(2, '\0');

  const std::string key = ToUpper(packet.path);
  const int64_t left = KnownEnd(packet.files, key);
  int64_t at = -1;
  if (packet.file.IsOpen() && left >= 0 &&
      (endKnown || EndsAsLeft(host, packet.file.handle(), left))) {
    at = left - 2;
  } else if (packet.file.IsOpen()) {
    const PacketWalk walk = WalkPacket(host, packet.file.handle());
    if (walk.readFailed) return HostErrorNumber(host);
    if (walk.wholeHeader) at = walk.wholeEnd;
  }
  int status = 0;
  if (at >= 0) {
    status = WriteBehindLastMessage(host, packet.file.handle(), at, bytes);
  } else {
    // A packet that is new, or cut inside its header, holds no message yet.
    const PacketClock clock = message.clock ? *message.clock : CurrentClock(host);
    PacketHeader fresh = NewPacketHeader(message.orig, message.dest, clock.date, clock.time);
    std::copy_n(message.packetPassword.begin(),
                std::min(message.packetPassword.size(), fresh.password.size()),
                fresh.password.begin());
    const auto header = EncodePacketHeader(fresh);
    bytes.insert(0, std::string(header.begin(), header.end()));
    at = 0;
    status = WriteNewPacket(ctx, packet, bytes);
  }
  if (packet.files == nullptr) return status;
  if (status == 0) {
    packet.files->packetEnds[key] = at + static_cast<int64_t>(bytes.size());
  } else {
    packet.files->packetEnds.erase(key);
  }
  return status;
}

int AppendToPacket(RunContext& ctx, const std::string& packetPath, const PackedMessage& message,
                   const TextSource& text, RunFiles* files) {
  OpenedPacket packet;
  if (!OpenPacket(ctx, packetPath, packet, files)) return HostErrorNumber(ctx.host);
  const int status = AppendPackedMessage(ctx, packet, message, text);
  ClosePacket(packet);
  return status;
}

namespace {

// Large blocks: most packets are walked whole in one read.
constexpr size_t kWalkBlock = 65536;

constexpr int kPackedTexts = 4;  // addressee, sender, subject, text

}  // namespace

PacketWalk WalkPacket(Host& host, int handle, const PacketVisitor& visit) {
  PacketWalk walk;
  if (host.Seek(handle, 0, SeekFrom::kStart) != 0) {
    walk.readFailed = true;
    return walk;
  }
  BlockReader in(host, handle, kWalkBlock);
  std::string head;
  if (in.Take(kPacketHeaderSize, head) == kPacketHeaderSize) {
    walk.wholeHeader = true;
    std::memcpy(walk.header.data(), head.data(), kPacketHeaderSize);
    walk.wholeEnd = static_cast<int64_t>(kPacketHeaderSize);
  }
  std::string bytes;
  while (walk.wholeHeader) {
    bytes.clear();
    const size_t got = in.Take(kPackedHeaderSize, bytes);
    if (got >= 2 && bytes[0] == 0 && bytes[1] == 0) {
      walk.endMarker = true;
      break;
    }
    if (got < kPackedHeaderSize) {
      walk.cut = got > 0;
      break;
    }
    std::string* sink = visit ? &bytes : nullptr;
    bool whole = true;
    for (int i = 0; i < kPackedTexts && whole; ++i) whole = in.Text(sink);
    if (!whole) {
      walk.cut = true;
      break;
    }
    walk.wholeEnd = in.offset();
    if (visit) visit(DecodePackedHeader(reinterpret_cast<const uint8_t*>(bytes.data())), bytes);
  }
  walk.readFailed = in.failed();
  return walk;
}

int64_t WholeEndBound(RunContext& ctx, const std::string& path, const RunFiles* files) {
  int64_t size = KnownEnd(files, ToUpper(path));
  if (size < 0) {
    const DirectorySearch search(ctx.host, path, kAttrNormal);
    if (search.Status() == 0) size = search.Entry().size;
  }
  // Behind the whole messages stands at least the end marker.
  return size > 2 ? size - 2 : 0;
}

std::multiset<std::string> LettersBehind(Host& host, const std::string& path, int64_t from,
                                         bool& read) {
  std::multiset<std::string> letters;
  read = true;
  OpenFile file(host, path, OpenMode::kReadShared);
  if (!file.IsOpen()) {
    read = dos_error::IsMissingFile(host.LastError());
    return letters;
  }
  int64_t end = static_cast<int64_t>(kPacketHeaderSize);
  const PacketWalk walk =
      WalkPacket(host, file.handle(), [&](const PackedHeader&, const std::string& bytes) {
        end += static_cast<int64_t>(bytes.size());
        if (end > from) letters.insert(bytes);
      });
  file.Close();
  read = !walk.readFailed;
  return letters;
}

}  // namespace zelt
