// Putting one line into a box's TOBESENT.$$$ under the SORT rule, with the box packet's line
// kept on top; the new list is built in TMP and moved over the old one in one step.
#pragma once

#include <cstdint>
#include <string>

#include "store/tobesent_list.h"

namespace zelt {

struct RunContext;
struct NodeSession;

// The list line of a box's packet: "^" + box + "\58ZELT58.PKT".
std::string PacketLine(const std::string& box);

// Puts entry (in kPutPacket mode the box's packet line) into box + "\tobesent.$$$". Gives 0
// when the new list is in place, -1 (logged) when a list cannot be opened, read or
// written; the old list is then untouched. An entry the list already holds (in any case)
// counts as put and is not added again. lineIndex, when given, receives the place of the
// new line (-1 when none was added). With a session the list is read once and kept there, and
// a line at its end is appended.
int PutInTobesent(RunContext& ctx, const std::string& box, const std::string& entry, int mode,
                  int64_t* lineIndex, NodeSession& session);
int PutInTobesent(RunContext& ctx, const std::string& box, const std::string& entry, int mode,
                  int64_t* lineIndex = nullptr);

// Takes the line at lineIndex out of the box's list again when it still reads line; the
// rest of the list stays as it was. 0 when the list no longer holds it there, else -1.
int TakeBackFromTobesent(RunContext& ctx, const std::string& box, int64_t lineIndex,
                         const std::string& line, NodeSession& session);
int TakeBackFromTobesent(RunContext& ctx, const std::string& box, int64_t lineIndex,
                         const std::string& line);

}  // namespace zelt
