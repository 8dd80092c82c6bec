// The robot's own netmail: the next free message number of a directory and a stored message
// written under it.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

inline constexpr size_t kNetmailNameLength = 35;
inline constexpr size_t kNetmailSubjectLength = 71;

// One more than the highest number among the directory's *.msg files, and never 1 (2 when
// there are none). When 32767 is taken the lowest free number from 2 up is given instead, and
// 0 when every number from 2 to 32767 is taken. The directory may lack its trailing backslash.
int16_t NextMessageNumber(RunContext& ctx, const std::string& directory);

// Stores a new message, named in lower case, in the directory with INTL, TOPT/FMPT, MSGID and PID
// kludges and the bytes of the body file as its text. A number another program took meanwhile is
// passed over; an existing message is never overwritten, and a message that cannot be written whole
// is removed again. True when the message stands whole. The body file is left in place.
bool WriteNetmail(RunContext& ctx, const std::string& fromName, const std::string& toName,
                  const std::string& subject, const FidoAddress& orig, const FidoAddress& dest,
                  const std::string& directory, const std::string& bodyPath);

}  // namespace zelt
