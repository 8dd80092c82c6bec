#include "commands/move_note.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "fido/file_names.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/file_ops.h"
#include "store/packet_file.h"

namespace zelt {

namespace {

constexpr const char* kPacketMark = "P";
constexpr const char* kNetmailMark = "N";
constexpr const char* kSourceMark = "S";
constexpr const char* kEndMark = "E";
constexpr int64_t kHeaderSize = static_cast<int64_t>(kPacketHeaderSize);
constexpr int32_t kCompareBlock = 32768;

// Fields hold no tab and no line end, so a field can never be read as two.
bool Plain(const std::string& field) {
  for (const char c : field) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

bool ReadNumber(const std::string& text, int64_t& number) {
  const bool negative = text.starts_with("-");
  if (!IsWholeNumber(text, negative ? 1 : 0)) return false;
  number = std::stoll(text);
  return true;
}

// A packet as it stands: its walk, and where each whole message begins, with its header.
struct PacketLook {
  bool there = false;
  PacketWalk walk;
  std::vector<std::pair<int64_t, PackedHeader>> messages;
};

// Unset when the packet could not be looked at.
std::optional<PacketLook> LookAtPacket(RunContext& ctx, const std::string& path) {
  Host& host = ctx.host;
  PacketLook look;
  const FileSeen seen = LookForFile(ctx, path);
  if (seen == FileSeen::kUnknown) return std::nullopt;
  if (seen == FileSeen::kGone) return look;
  OpenFile file(host, path, OpenMode::kReadShared);
  if (!file.IsOpen()) {
    if (dos_error::IsMissingFile(host.LastError())) return look;
    return std::nullopt;
  }
  look.there = true;
  int64_t at = kHeaderSize;
  look.walk =
      WalkPacket(host, file.handle(), [&](const PackedHeader& header, const std::string& bytes) {
        look.messages.emplace_back(at, header);
        at += static_cast<int64_t>(bytes.size());
      });
  file.Close();
  if (look.walk.readFailed) return std::nullopt;
  return look;
}

// Whether length bytes of a from aFrom equal those of b from bFrom; unset when either could
// not be read that far.
std::optional<bool> SameRange(Host& host, const std::string& a, int64_t aFrom, const std::string& b,
                              int64_t bFrom, int64_t length) {
  OpenFile first(host, a, OpenMode::kReadShared);
  if (!first.IsOpen()) return std::nullopt;
  OpenFile second(host, b, OpenMode::kReadShared);
  if (!second.IsOpen()) {
    first.Close();
    return std::nullopt;
  }
  std::optional<bool> same = host.Seek(first.handle(), aFrom, SeekFrom::kStart) == aFrom &&
                             host.Seek(second.handle(), bFrom, SeekFrom::kStart) == bFrom;
  if (!*same) same.reset();
  BlockReader one(host, first.handle(), kCompareBlock);
  BlockReader two(host, second.handle(), kCompareBlock);
  while (same.value_or(false) && length > 0) {
    const int32_t want = length < kCompareBlock ? static_cast<int32_t>(length) : kCompareBlock;
    const std::string_view ofA = one.NextBlock(static_cast<size_t>(want));
    if (ofA.size() != static_cast<size_t>(want)) {
      same.reset();
      break;
    }
    const std::string_view ofB = two.NextBlock(static_cast<size_t>(want));
    if (ofB.size() != static_cast<size_t>(want)) {
      same.reset();
      break;
    }
    same = ofA == ofB;
    length -= want;
  }
  first.Close();
  second.Close();
  return same;
}

// The packet ends at keep again: an end marker written there, then the rest cut off, so that
// it parses at every moment; on disk before the note goes.
bool CutPacketBack(RunContext& ctx, const std::string& path, int64_t keep) {
  Host& host = ctx.host;
  OpenFile file(host, path, OpenMode::kReadWrite);
  if (!file.IsOpen()) return false;
  bool done = EndPacketAt(host, file.handle(), keep) && SyncFile(ctx, file.handle()) == 0;
  if (file.Close() != 0) done = false;
  return done;
}

bool DeleteFile(RunContext& ctx, const std::string& path) {
  return ctx.host.Delete(path) == 0 || dos_error::IsMissingFile(ctx.host.LastError());
}

// The target as the stopped run left it, on disk with its name (a new netmail packet comes
// from TMP) before a source goes for it.
bool TargetOnDisk(RunContext& ctx, const MoveNote& note) {
  return SyncPath(ctx, note.target) == 0 && SyncDirectory(ctx, DirectoryPart(note.target)) == 0 &&
         SyncDirectory(ctx, ctx.settings.TMP) == 0;
}

// A box packet moved or joined into the target.
bool SettlePacket(RunContext& ctx, const MoveNote& note) {
  Host& host = ctx.host;
  const std::string& source = note.sources.front();
  const FileSeen sourceSeen = LookForFile(ctx, source);
  // Gone: it left after the target held it.
  if (sourceSeen != FileSeen::kThere) return sourceSeen == FileSeen::kGone;
  const std::optional<PacketLook> target = LookAtPacket(ctx, note.target);
  if (!target) return false;
  if (!target->there) return true;
  const std::optional<bool> one = OneFile(host, source, note.target);
  if (!one) return false;
  if (*one) return true;
  const std::optional<PacketLook> box = LookAtPacket(ctx, source);
  if (!box) return false;
  const PacketWalk& in = target->walk;
  const PacketWalk& from = box->walk;
  if (note.keep < 0) {
    // The packet moved there and came back (or its copy stood before the source went): the
    // target is the source or its head, when letters were added to the source since.
    if (!in.wholeHeader || in.wholeEnd > from.wholeEnd) return true;
    const std::optional<bool> same = SameRange(host, note.target, 0, source, 0, in.wholeEnd);
    if (!same) return false;
    if (!*same) return true;
    return DeleteFile(ctx, note.target) && SyncDirectory(ctx, DirectoryPart(note.target)) == 0;
  }
  // Joined: the target holds the source's letters at keep.
  if (in.wholeEnd < note.keep + note.payload || from.wholeEnd < kHeaderSize + note.payload) {
    return true;
  }
  const std::optional<bool> joined =
      SameRange(host, note.target, note.keep, source, kHeaderSize, note.payload);
  if (!joined) return false;
  if (!*joined) return true;
  if (from.wholeEnd == kHeaderSize + note.payload) {
    return TargetOnDisk(ctx, note) && DeleteFile(ctx, source) &&
           SyncDirectory(ctx, DirectoryPart(source)) == 0;
  }
  // The source has letters the join did not take: the join is taken back, and made anew.
  if (in.wholeEnd == note.keep + note.payload) return CutPacketBack(ctx, note.target, note.keep);
  LogLine(ctx, "Packet " + source + " was joined into " + note.target +
                   " and has grown since: both left as they are\r\n");
  return true;
}

// A node's netmail appended to the target's netmail packet.
bool SettleNetmail(RunContext& ctx, const MoveNote& note) {
  std::vector<std::string> left;
  bool anyGone = false;
  for (const std::string& message : note.sources) {
    const FileSeen seen = LookForFile(ctx, message);
    if (seen == FileSeen::kUnknown) return false;
    if (seen == FileSeen::kThere) left.push_back(message);
    anyGone = anyGone || seen == FileSeen::kGone;
  }
  if (anyGone) {
    // The messages go only once the packet holds their letters on disk: the rest go too.
    if (!TargetOnDisk(ctx, note)) return false;
    std::set<std::string> directories;
    for (const std::string& message : left) {
      if (!DeleteFile(ctx, message)) return false;
      directories.insert(DirectoryPart(message));
    }
    for (const std::string& directory : directories) {
      if (SyncDirectory(ctx, directory) != 0) return false;
    }
    return true;
  }
  // Every message stands: what the step put behind keep goes again, if it is only theirs.
  const std::optional<PacketLook> target = LookAtPacket(ctx, note.target);
  if (!target) return false;
  if (!target->there || target->walk.wholeEnd <= note.keep) return true;
  for (const auto& [at, header] : target->messages) {
    if (at < note.keep) continue;
    if (header.destNet != note.node.net || header.destNode != note.node.node) {
      LogLine(ctx, "Packet " + note.target + " holds letters to another node behind " +
                       std::to_string(note.keep) + ": left as it is\r\n");
      return true;
    }
  }
  if (note.keep >= 0) return CutPacketBack(ctx, note.target, note.keep);
  return DeleteFile(ctx, note.target) && SyncDirectory(ctx, DirectoryPart(note.target)) == 0;
}

}  // namespace

std::string EncodeMoveNote(const MoveNote& note) {
  const bool packet = note.kind == MoveNote::Kind::kBoxPacket;
  std::string text = std::string(packet ? kPacketMark : kNetmailMark) + '\t' + note.target + '\t' +
                     std::to_string(note.keep) + '\t' + std::to_string(note.payload) + '\t' +
                     FormatAddress(note.node, true) + "\r\n";
  for (const std::string& source : note.sources)
    text += std::string(kSourceMark) + '\t' + source + "\r\n";
  return text + kEndMark + "\r\n";
}

bool DecodeMoveNote(const std::string& bytes, MoveNote& note) {
  note = MoveNote{};
  bool head = false;
  size_t from = 0;
  for (;;) {
    const size_t end = bytes.find("\r\n", from);
    if (end == std::string::npos) return false;
    const std::vector<std::string> fields = Fields(bytes.substr(from, end - from));
    from = end + 2;
    if (!head) {
      if (fields.size() != 5 || (fields[0] != kPacketMark && fields[0] != kNetmailMark))
        return false;
      note.kind =
          fields[0] == kPacketMark ? MoveNote::Kind::kBoxPacket : MoveNote::Kind::kNodeNetmail;
      note.target = fields[1];
      if (!ReadNumber(fields[2], note.keep) || !ReadNumber(fields[3], note.payload)) return false;
      note.node = ParseAddress(fields[4]);
      head = true;
    } else if (fields.size() == 2 && fields[0] == kSourceMark) {
      note.sources.push_back(fields[1]);
    } else {
      return fields.size() == 1 && fields[0] == kEndMark && !note.sources.empty();
    }
  }
}

std::optional<int64_t> PacketKeep(RunContext& ctx, const std::string& path) {
  const std::optional<PacketLook> look = LookAtPacket(ctx, path);
  if (!look) {
    LogLine(ctx, StringPrintf("Can't read packet %s! Error %d\r\n", path.c_str(),
                              HostErrorNumber(ctx.host)));
    return std::nullopt;
  }
  return look->there && look->walk.wholeHeader ? look->walk.wholeEnd : -1;
}

bool WriteMoveNote(RunContext& ctx, const std::string& path, const MoveNote& note) {
  Host& host = ctx.host;
  bool plain = Plain(note.target);
  for (const std::string& source : note.sources) plain = plain && Plain(source);
  if (!plain) {
    LogLine(ctx, "Can't note a name with a control character: " + note.target + "\r\n");
    return false;
  }
  const std::string bytes = EncodeMoveNote(note);
  // A note left standing is another step's, not yet dealt with: never written over.
  OpenFile file(host, path, OpenMode::kCreateExclusive);
  const bool made = file.IsOpen();
  bool done = made && host.Write(file.handle(), bytes.data(), static_cast<int32_t>(bytes.size())) ==
                          static_cast<int32_t>(bytes.size());
  // The note and its name on disk before the packet it tells of changes.
  done = done && SyncFile(ctx, file.handle()) == 0;
  if (made && file.Close() != 0) done = false;
  done = done && SyncDirectory(ctx, ctx.settings.TMP) == 0;
  if (!done) {
    LogLine(ctx, StringPrintf("Can't write %s! Error %d\r\n", path.c_str(), host.LastError()));
    if (made) host.Delete(path);
  }
  return done;
}

bool DropMoveNote(RunContext& ctx, const std::string& path) {
  // Its deletion on disk before anything else may change the sources it names.
  return DeleteFile(ctx, path) && SyncDirectory(ctx, ctx.settings.TMP) == 0;
}

bool SettleMoveNote(RunContext& ctx, const std::string& path) {
  Host& host = ctx.host;
  OpenFile file(host, path, OpenMode::kReadShared);
  if (!file.IsOpen()) {
    if (dos_error::IsMissingFile(host.LastError())) return true;
    LogLine(ctx, StringPrintf("Can't read %s! Error %d\r\n", path.c_str(), host.LastError()));
    return false;
  }
  std::string bytes;
  BlockReader in(host, file.handle(), 4096);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    bytes.append(block);
  }
  file.Close();
  if (in.failed()) {
    LogLine(ctx, StringPrintf("Can't read %s! Error %d\r\n", path.c_str(), host.LastError()));
    return false;
  }
  MoveNote note;
  bool settled = true;
  if (DecodeMoveNote(bytes, note)) {
    settled = note.kind == MoveNote::Kind::kBoxPacket ? SettlePacket(ctx, note)
                                                      : SettleNetmail(ctx, note);
  }
  settled = settled && DropMoveNote(ctx, path);
  if (!settled) {
    LogLine(ctx, StringPrintf("Can't finish the step noted in %s! Error %d\r\n", path.c_str(),
                              HostErrorNumber(host)));
  }
  return settled;
}

}  // namespace zelt
