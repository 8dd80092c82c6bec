// Debian's DOSBox as the DOS side of a node: a batch file run by DOS itself on a drive C:
// mapped onto a test's tree, as T-Mail runs beside ZELT in such an emulator.
#pragma once

#include <string>

namespace zelt::dosbox {

// True when /usr/bin/dosbox and /usr/bin/timeout are installed.
bool Available();
inline constexpr const char* kMissing = "dosbox is not installed (apt-get install dosbox)";

// Runs "CALL <batchName>" on drive C:, mounted on the host directory driveRoot, headless and
// stopped after 60 seconds. HOME, and with it DOSBox's own configuration, is the directory
// scratch, so nothing is written to the user's home. Gives the exit status; output receives
// DOSBox's console output.
int RunBatch(const std::string& driveRoot, const std::string& batchName, const std::string& scratch,
             std::string& output);

}  // namespace zelt::dosbox
