// The letter of a file-attach message, put into the box packet that travels with its files.
#pragma once

#include <optional>
#include <string>

namespace zelt {

struct RunContext;
class NodeWork;
struct MsgHeader;

// The subject a packed letter gets unless KEEPHEADER keeps the file names.
inline constexpr const char* kFilteredSubject = "Message filtered by ZELT!";

// Appends a letter already read, its header (kludges applied) and its text, to boxDir (no
// trailing backslash) + "\58zelt58.pkt", creating the box directory and the packet when
// needed: 0, or the host's error number.
int LetterToPacket(RunContext& ctx, const MsgHeader& header, const std::string& text,
                   const std::string& boxDir, NodeWork& work);

// The bytes LetterToPacket puts into the box packet for the letter, its end marker left out:
// 0, or the host's error number.
int BoxLetterBytes(RunContext& ctx, const MsgHeader& header, const std::string& text,
                   std::string& bytes);

// True when the message's text has a line that is neither empty nor a kludge; false also
// when the message cannot be opened. read, when given, tells whether the text could be read
// as far as it takes to know.
bool MessageHasBody(RunContext& ctx, const std::string& msgPath, bool* read = nullptr);
// MessageHasBody for a message about to be deleted: unset, with "Can't read message N!" in
// the log, when a message that is there could not be read far enough to tell, since its
// letter would be lost with it. A message that is gone has no letter.
std::optional<bool> LetterToKeep(RunContext& ctx, const std::string& msgPath);

// The subject of a packed letter: under KEEPHEADER the file names of the subject's first word
// and of the rest after it, joined by a blank; else the fixed text.
std::string PacketSubject(const RunContext& ctx, const std::string& subject);

}  // namespace zelt
