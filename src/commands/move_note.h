// The note in TMP of one -MOVE step that grows a packet in the target from sources that go
// afterwards: a box packet moved or joined there, or a node's netmail appended to
// `netmails.pkt`. It is on disk before the packet changes and goes once the sources are gone,
// so that the next -MOVE for the node can tell a step that stood from one that did not, and
// hands every letter over once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fido/address.h"

namespace zelt {

struct RunContext;

struct MoveNote {
  enum class Kind { kBoxPacket, kNodeNetmail };
  Kind kind = Kind::kBoxPacket;
  std::string target;   // the packet that grows
  int64_t keep = -1;    // where its whole messages ended before the step; -1: there was none
  int64_t payload = 0;  // a joined box packet: the bytes of its letters put behind keep
  FidoAddress node;     // netmail: the node its letters are addressed to
  std::vector<std::string> sources;  // a box packet, or the messages whose letters are put
};

// Lines of tab-separated fields, each ended by CR LF, and a last line that tells the note is
// whole.
std::string EncodeMoveNote(const MoveNote& note);
// False when the note is not whole: the step it describes was never begun.
bool DecodeMoveNote(const std::string& bytes, MoveNote& note);

// The whole messages' end of the packet at path: -1 when it is not there or has no whole
// header; unset (logged) when it could not be read.
std::optional<int64_t> PacketKeep(RunContext& ctx, const std::string& path);

// Writes the note where none stands, and puts it and its name on disk; false (logged) when
// it cannot.
bool WriteMoveNote(RunContext& ctx, const std::string& path, const MoveNote& note);
// The step is finished: the note goes, on disk. False when it stands still.
bool DropMoveNote(RunContext& ctx, const std::string& path);

// Deals with the note a stopped run left: a step whose packet stood on disk is finished (the
// sources that remain go), and one that did not stand is taken back (the letters it put into
// the target are cut off again), so that the run hands the sources over once. A target that
// holds what the note does not tell of is left as it is. True when no note stands any more.
bool SettleMoveNote(RunContext& ctx, const std::string& path);

}  // namespace zelt
