// The passthrough list: the files of NEW, listed before -KILL looks at the attaches, marked
// for every attach that stays, so that afterwards the unmarked ones can be deleted.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace zelt {

struct RunContext;

inline constexpr int32_t kPassRecordSize = 15;
inline constexpr int32_t kPassNameWidth = 14;
inline constexpr int32_t kPassBlockRecords = 100;
inline constexpr int32_t kPassBlockSize = kPassRecordSize * kPassBlockRecords;

// The list of one -KILL run, open from CreatePassList to KillUnattachedPassFiles.
struct PassList {
  int handle = -1;  // TMP + "passlist.zlt", -1 when it could not be made
  // Why no NEW file may be deleted in this run: some attach could not be looked at, so an
  // unmarked file may still be wanted. Empty while everything was read.
  std::string keepReason;
  // Where the first record of each listed name stands, and whether it is marked yet: a hub's
  // NEW holds thousands of files, and every attach marks one of them.
  struct Place {
    int64_t offset = 0;
    bool marked = false;
  };
  std::unordered_map<std::string, Place> places;
  // The lists (upper case) whose lines have marked their files already.
  std::set<std::string> listsMarked;

  // The first reason stands.
  void KeepAll(const std::string& reason) {
    if (keepReason.empty()) keepReason = reason;
  }
};

// The name an attach entry gives the list: the text after its last backslash, or the entry
// without a leading "^" when it has none.
std::string PassFileName(const std::string& entry);

// Lists every plain file of NEW in TMP + "passlist.zlt", unmarked, and leaves it open.
PassList CreatePassList(RunContext& ctx);
// Marks the first record of that name (compared without regard to case).
void MarkPassFile(RunContext& ctx, PassList& list, const std::string& name);
// Marks the files named by attach messages still waiting in NETMAIL, then deletes every
// unmarked NEW file (none when list.keepReason is set), closes the list and deletes it.
void KillUnattachedPassFiles(RunContext& ctx, PassList& list);

}  // namespace zelt
