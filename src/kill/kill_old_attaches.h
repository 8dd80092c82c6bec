// The -KILL pass over the attach base: attaches that grew old or that the mailer has sent
// are freed, their own files deleted and the node told; the others mark their NEW files.
#pragma once

#include <string>

namespace zelt {

struct RunContext;
struct PassList;

inline constexpr const char* kKillNoticeText = ">Your arcmail or fileecho attaches was killed!\r\r";

// Walks every base file of BASE. Anything that keeps an attach from being looked at (a base
// file or list that cannot be read) is noted in passList, so that no NEW file is deleted.
void KillOldAttaches(RunContext& ctx, PassList& passList);

// The notice text of MESSAGE ALWAYS for one killed entry.
std::string KillNoticeText(const std::string& entry);

}  // namespace zelt
