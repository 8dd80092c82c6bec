// Every value of the configuration file, one field per keyword, and their validation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/node_table.h"
#include "fido/address.h"

namespace zelt {

class Host;

inline constexpr size_t kMaxRobots = 10;
inline constexpr size_t kAkaCapacity = 10;
inline constexpr size_t kExcludeCapacity = 40;
inline constexpr size_t kMaxPath = 149;  // longest path the formats can hold
inline constexpr size_t kMaxName = 39;   // longest ROBOT name or variable name

enum SortMode { kSortNo = 0, kSortArc = 1, kSortFile = 2 };
enum MessageMode { kMessageNo = 0, kMessageOne = 1, kMessageAlways = 2 };
// The mailer whose queue the boxes' lists are: T-Mail's TOBESENT.$$$, or binkd's flow files.
enum MailerKind { kMailerTMail = 0, kMailerBinkd = 1 };

struct Settings {
  // Directories end in a backslash after ApplySettings.
  std::string NETMAIL, FILEBOXES, PACKETS, PASS, NEW, TIC, FLAGS, BASE, OUTBOUND, TMP;
  std::string LOG;           // a file path
  std::string logAsWritten;  // LOG in the case the file writes it: a new log gets that name
  // binkd's outbound for the zone of ADDRESS, as written (other zones lie beside it).
  std::string BSO;
  int MAILER = kMailerTMail;
  FidoAddress mainAddress{2, 5020, 9999, 0};  // built-in default until ADDRESS is read
  bool addressGiven = false;
  AddressList AKA{kAkaCapacity};
  AddressList EXCLUDE{kExcludeCapacity};
  std::vector<std::string> ROBOT;  // at most kMaxRobots, upper case
  NodeTable NODE;
  int16_t SHARE = 1;
  int16_t KEEP_FILES = 0;
  int16_t KEEP_ARC = 0;
  int16_t ARC_SIZE = 100;
  int SORT = kSortNo;
  int MESSAGE = kMessageNo;
  int32_t FREESPACE = 0;  // kilobytes
  bool FULLLOG = false;
  bool NOZONE = false;
  bool NOBUSY = false;
  // No flush to disk: faster on slow disks, but a power cut may lose the last steps' writes.
  bool NOSYNC = false;
  bool DEBUG = false;
  bool KEEPHEADER = false;
  // A run in which a mode reported a failure ends with status 1, for scripts; off, 0 as ever.
  bool EXITCODES = false;
};

// Tells why a configured path that could not be used is out of reach.
using PathProblemReport = std::function<void(const std::string& path)>;

// Fills settings from the list and checks it; every message goes to the host's console, and
// each directory that is not there goes to pathProblem too. A line read otherwise than it
// looks ("Config line 3: ...") is also added to remarks, when given, for the run's log.
// fillsNew: the run takes attaches over into NEW, so NEW's drive must have FREESPACE free;
// the other modes free space or touch none, and run whatever the disk holds.
bool ApplySettings(Host& host, Settings& settings, ConfigList& list, bool fillsNew,
                   const PathProblemReport& pathProblem,
                   std::vector<std::string>* remarks = nullptr);

// The zone override that message readers take: the main zone under NOZONE, else 0.
int16_t ZoneOverride(const Settings& settings);

}  // namespace zelt
