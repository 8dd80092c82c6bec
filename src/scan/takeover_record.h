// The takeover notes a stopped run left in TMP, finished by the next -SCAN (the note itself:
// store/takeover_file.h).
#pragma once

#include <set>
#include <string>

namespace zelt {

struct RunContext;
struct RunFiles;

// At the start of -SCAN: every record left in TMP is carried out as far as it got. A step
// whose file reached its target is listed and recorded (once, however often this runs); a
// copy left half-way is taken back; when every file of a message reached its box, the
// message is finished as the takeover would have. A record that cannot be dealt with, or
// whose node the mailer is working with, stays.
// unfinished, when given, gets the messages (full path, upper case) of the records that stay.
// files: what the run knows of the files it wrote, shared with the rest of the scan.
void FinishTakeovers(RunContext& ctx, std::set<std::string>* unfinished = nullptr,
                     RunFiles* files = nullptr);

}  // namespace zelt
