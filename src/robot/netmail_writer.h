// The robot's own netmail: a stored message written under the next free number of a
// directory.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

inline constexpr size_t kNetmailNameLength = 35;
inline constexpr size_t kNetmailSubjectLength = 71;

// Stores a new message, named in lower case, in the directory (its trailing backslash may
// be missing) with INTL, TOPT/FMPT, MSGID and PID kludges and the bytes of the body file as
// its text. Its number is one more than the highest among the directory's *.msg files and the
// high-water mark a tosser keeps in 1.msg, so that the tosser exports it; never 1 (2 when
// there are none). When 32767 is reached the lowest free number from 2 up is taken instead;
// there is none when every number from 2 to 32767 is taken or 1.msg stands but cannot be
// read. The message is written whole under a scratch name and then given its number in one
// step, so it never stands cut; a number another program took meanwhile is passed over and an
// existing message is never overwritten. 0 when the message stands whole, else the DOS error.
// The body file is left in place, or with kDelete deleted once its bytes stand whole in the
// unpublished message, before it is published.
// A message that answers one with a MSGID (replyTo, that MSGID's text) carries a REPLY line
// behind its own MSGID.
enum class BodyFile { kKeep, kDelete };
int WriteNetmail(RunContext& ctx, const std::string& fromName, const std::string& toName,
                 const std::string& subject, const FidoAddress& orig, const FidoAddress& dest,
                 const std::string& directory, const std::string& bodyPath,
                 BodyFile after = BodyFile::kKeep, const std::string& replyTo = {});

// WriteNetmail in its two steps, for a caller with a step of its own between them.
// The message written whole and on disk under the directory's scratch name, where no tosser
// looks, and not yet numbered: 0, or the DOS error with nothing left behind (80 when a
// message stands there already, which is left as it is).
int PrepareNetmail(RunContext& ctx, const std::string& fromName, const std::string& toName,
                   const std::string& subject, const FidoAddress& orig, const FidoAddress& dest,
                   const std::string& directory, const std::string& bodyPath,
                   BodyFile after = BodyFile::kKeep, const std::string& replyTo = {});
// The prepared message given its number, which is also above `above`: 0, or the DOS error
// with the prepared message left as it was.
int PublishNetmail(RunContext& ctx, const std::string& directory, int16_t above = 0);

}  // namespace zelt
