#include "store/box_packet.h"

#include <array>
#include <cstring>
#include <utility>

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/directory.h"
#include "store/message_file.h"
#include "store/node_paths.h"
#include "store/node_work.h"
#include "store/packet_file.h"
#include "store/run_files.h"

namespace zelt {

std::string PacketSubject(const RunContext& ctx, const std::string& subject) {
  if (!ctx.settings.KEEPHEADER) return kFilteredSubject;
  // Only the first blank splits. For "C:\A.ZIP C:\B.ZIP C:\C\D.ZIP" the rest is "C:\B.ZIP
  // C:\C\D.ZIP", whose file name is D.ZIP, so the result is "A.ZIP D.ZIP".
  const size_t blank = subject.find(' ');
  const std::string first = subject.substr(0, blank);
  const std::string second = blank == std::string::npos ? "" : subject.substr(blank + 1);
  return FileNamePart(first) + " " + FileNamePart(second);
}

namespace {

// The packed letter of a message: its own header, the subject as KEEPHEADER wants it, and
// the packet password of the node whose box it goes into.
PackedMessage BoxLetter(const RunContext& ctx, const MsgHeader& header) {
  PackedMessage packed = PackedFromMessage(header);
  packed.subject = PacketSubject(ctx, header.subject);
  packed.packetPassword = PacketPassword(ctx.settings, header.Dest());
  // The Sent of an attach is the scan's mark of one it left waiting, nothing for the downlink.
  packed.attribute &= static_cast<uint16_t>(~kAttrSent);
  return packed;
}

}  // namespace

namespace {

// A letter into the box packet held open by the node's work: the held handle serves while the
// packet's name names its file at the size this run left, and its end then needs no look.
// After the append the name is looked at once more: a letter that went into a packet the
// mailer took away meanwhile goes into the one that stands now (a letter twice is better
// than none). opened: the packet could be opened, as the log tells.
int LetterToHeldPacket(RunContext& ctx, const PackedMessage& letter, const std::string& text,
                       const std::string& path, OpenFile& held, RunFiles& files, bool& opened) {
  Host& host = ctx.host;
  for (int tries = 0;; ++tries) {
    const auto left = files.packetEnds.find(ToUpper(path));
    const bool endKnown = held.IsOpen() && left != files.packetEnds.end() &&
                          host.SizeWhileNamed(held.handle(), path) == left->second;
    if (!endKnown) held.Close();
    OpenedPacket packet{path, std::move(held), &files};
    if (!packet.file.IsOpen() && !OpenPacket(ctx, path, packet, &files)) {
      return HostErrorNumber(host);
    }
    if (!opened) LogDebug(ctx, "Put message to PKT...");
    opened = true;
    const int status = AppendPackedMessage(ctx, packet, letter, StringTextSource(text), endKnown);
    held = std::move(packet.file);
    if (status != 0) {
      held.Close();
      return status;
    }
    if (tries == 1 || !held.IsOpen() || host.SizeWhileNamed(held.handle(), path) >= 0 ||
        host.LastError() != 0) {
      return 0;
    }
    held.Close();
  }
}

}  // namespace

int LetterToPacket(RunContext& ctx, const MsgHeader& header, const std::string& text,
                   const std::string& boxDir, NodeWork& work) {
  Host& host = ctx.host;
  if (const int error = work.MakeDirectory(boxDir); error != 0) return error;
  const std::string path = BoxPacketPath(boxDir);
  int status = 0;
  if (OpenFile* held = work.HeldPacket(path)) {
    bool opened = false;
    status =
        LetterToHeldPacket(ctx, BoxLetter(ctx, header), text, path, *held, work.Files(), opened);
    if (!opened) return status;
  } else {
    OpenedPacket packet;
    if (!OpenPacket(ctx, path, packet, &work.Files())) return HostErrorNumber(host);
    LogDebug(ctx, "Put message to PKT...");
    status = AppendPackedMessage(ctx, packet, BoxLetter(ctx, header), StringTextSource(text));
    ClosePacket(packet);
  }
  LogDebug(ctx, "Done\r\n");
  return status;
}

int BoxLetterBytes(RunContext& ctx, const MsgHeader& header, const std::string& text,
                   std::string& bytes) {
  return EncodePackedLetter(ctx, BoxLetter(ctx, header), StringTextSource(text), bytes);
}

bool MessageHasBody(RunContext& ctx, const std::string& msgPath, bool* read) {
  Host& host = ctx.host;
  if (read != nullptr) *read = false;
  int error = 0;
  OpenFile file = OpenMessageFile(ctx, msgPath, error, "ISMSGBODY ERROR ");
  if (!file.IsOpen()) return false;
  LogDebug(ctx, "Check is message has a body...");

  LetterScan scan;
  bool whole = false;
  if (host.Seek(file.handle(), static_cast<int64_t>(kMsgHeaderSize), SeekFrom::kStart) >= 0) {
    BlockReader in(host, file.handle(), kMsgWindowSize);
    while (!scan.done()) {
      const std::string_view window = in.NextBlock();
      if (window.empty()) break;
      scan.Feed(window.data(), window.data() + window.size());
    }
    whole = scan.done() || !in.failed();
  }
  file.Close();
  LogDebug(ctx, "Done\r\n");
  if (read != nullptr) *read = whole;
  return scan.letter();
}

std::optional<bool> LetterToKeep(RunContext& ctx, const std::string& msgPath) {
  Host& host = ctx.host;
  bool read = false;
  const bool body = MessageHasBody(ctx, msgPath, &read);
  // A message that could not be opened because it is gone passes this test, and body is false for
  // it.
  if (!read && !dos_error::IsMissingFile(host.LastError())) {
    LogLine(ctx, StringPrintf("Can't read message %s! Error %d\r\n", FileNamePart(msgPath).c_str(),
                              host.LastError()));
    return std::nullopt;
  }
  return body;
}

}  // namespace zelt
