// Dropping the messages that grew old from a box packet.
#pragma once

#include <cstdint>
#include <string>

namespace zelt {

struct RunContext;

// Rewrites a box packet ("58zelt58.pkt") in TMP without the messages older than keepDays
// and puts the new version in its place in one step; deletes it when nothing is left.
// Messages whose date cannot be read are kept, and so is every whole message before a place
// where the packet is cut off; a message cut off is dropped, as its writing never finished and
// its letter is still where it came from. The packet is left as it was when nothing would
// change and on any failure. It goes in two steps, so that a caller can take the packet's
// list line out before the packet goes: the plan reads the packet and writes the new version
// in TMP; the apply logs, and deletes the packet or puts the new version in its place. A plan
// for kDelete leaves nothing in TMP, so dropping it is safe.
struct OldMessagesPlan {
  enum Outcome { kLeave, kDelete, kReplace };
  Outcome outcome = kLeave;
  int32_t oldKilled = 0;
  bool cut = false;             // the packet was cut off; the new version mends its end
  bool keptAfterToday = false;  // a letter dated after today was kept
  std::string destination;      // "2:5020/1.0" from the packet header, for the log
};
OldMessagesPlan PlanOldMessages(RunContext& ctx, const std::string& packetPath, int16_t keepDays);
void ApplyOldMessages(RunContext& ctx, const std::string& packetPath, const OldMessagesPlan& plan);

// True when a packed message's date text has the stored form "08 Dec 95  ...".
bool IsMessageDate(const std::string& dateTime);

}  // namespace zelt
