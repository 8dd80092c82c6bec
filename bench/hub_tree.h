// Hub-day trees for the benchmark: downlinks with weeks of attaches in their boxes and bases,
// and a day's file-echo and arcmail attaches waiting in NETMAIL.
#pragma once

#include <cstdint>
#include <string>

namespace zelt::bench {

// How the host directories of the tree are spelled; the configuration writes them in upper
// case, as DOS does, whatever the shape.
enum class Spelling {
  kUpper,  // FIDO/NETMAIL: every name found at the first look
  kLower,  // fido/netmail: as a Linux operator names them
  kMixed,  // Fido/NetMail
};

// The host spelling of a directory whose DOS name is upper.
std::string Spelled(const std::string& upper, Spelling spelling);

// The host path of a DOS path on drive C: of a tree under the host directory c: every
// directory spelled as the shape spells it, the last component as written when it is a file.
std::string HostPathOf(const std::string& c, const std::string& dos, Spelling spelling,
                       bool lastIsFile = true);

struct HubShape {
  int downlinks = 10;        // 2:5021/1 ... 2:5021/D, none with a NODE line
  int filesPerDay = 100;     // file-echo files a day, each attached to every downlink
  int days = 14;             // days of history: live records in every base, files in NEW
  int arcmailPerNode = 0;    // today's arcmail bundles in OUTBOUND for each downlink
  int holdPercent = 0;       // share of the files sent on hold (hold box and hold base)
  bool letters = true;       // the attach messages carry a text that goes into the box packet
  bool todaysMail = true;    // false: history only, no messages (the -KILL day)
  int keepFiles = 14;        // KEEP_FILES of the configuration
  std::string sort = "ARC";  // SORT of the configuration
  bool nosync = false;       // NOSYNC in the configuration: no flush to disk
  Spelling spelling = Spelling::kUpper;
};

// Our address and the downlinks' net.
inline constexpr int kHubNet = 5020;
inline constexpr int kHubNode = 52;
inline constexpr int kDownlinkNet = 5021;

// Day number of the host's local date, as the program takes it at its start.
int32_t TodayNumber();

// Writes a fresh node tree under root/c (root is emptied first) with C:\ZELT\ZELT.CTL.
// Gives the number of attach messages written.
long WriteHubTree(const std::string& root, const HubShape& shape);

// One downlink whose list holds lines entries and whose base is empty (the -TOUCH case).
void WriteTouchTree(const std::string& root, int lines, Spelling spelling);

// Copies the tree at from to to (to is emptied first).
void CopyTree(const std::string& from, const std::string& to);

// The host path of a box or base directory name (box name, + "H" for hold).
std::string BoxNameOf(int node, bool hold);

}  // namespace zelt::bench
