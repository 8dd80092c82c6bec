// Arcmail bundle names (a day code and one more character as the extension), free names
// for bundles in a box, and the repack flags left for the node's packer.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

// The last characters a bundle may take, in the order they are tried (W before V).
inline constexpr const char* kArcmailExtensionAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUWVXYZ";

// True when the file name's extension has three characters or more and starts with a day
// code (MO ... SU, any case). A leading "^" of an entry does not matter.
bool IsArcmail(RunContext& ctx, const std::string& name);
// Makes the last character of path one under which no file exists yet, trying the
// characters after it in the alphabet; false when it is not in the alphabet or every name
// is taken. Traced in the debug log; FreeArcmailName only looks.
bool FindFreeArcmailExtension(RunContext& ctx, std::string& path);
bool FreeArcmailName(RunContext& ctx, std::string& path);
// Creates the empty repack flag of the address in PACKETS (POINTS.zzz\ for a point);
// an existing flag keeps its contents. False when it cannot be made; a point's flag whose
// POINTS directory is not there is not made, and that is no failure.
bool CreateRepackFlag(RunContext& ctx, const FidoAddress& address);

}  // namespace zelt
