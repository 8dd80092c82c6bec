// Per-node parameters from NODE lines, and membership in the AKA and EXCLUDE lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fido/address.h"

namespace zelt {

struct MsgHeader;
struct Settings;

struct NodeParams {
  FidoAddress address;  // row free while zone is 0
  int16_t keepFiles = -1;
  int16_t keepArc = -1;
  int16_t arcSize = -1;
  int16_t mFlag = 0;
  int16_t messageMode = 0;
  std::string nodeDirectory;   // ends in a backslash when not empty
  std::string password;        // the robot's password for this node; empty: none asked
  std::string packetPassword;  // goes into the header of each packet made for the node
};

// FidoNet session and manager passwords have at most this many characters, and the packet
// header holds eight bytes for the packet password.
inline constexpr size_t kMaxNodePassword = 8;

inline constexpr size_t kNodeTableRows = 100;

struct NodeTable {
  std::array<NodeParams, kNodeTableRows> rows;
  void Clear();
};

enum NodeLookupKind {
  kLookupRow = 0,
  kLookupKeepFiles = 1,
  kLookupKeepArc = 2,
  kLookupMFlag = 3,
  kLookupArcSize = 4,
  kLookupMessageMode = 5,
};

// Adds one NODE line (the value after the keyword) to the table; a short address is read
// against mainAddress. Gives a remark for each word read otherwise than it looks: an unknown
// option, a number option with more than its number ("unknown NODE option '-ONCE' ignored").
std::vector<std::string> ParseNodeLine(NodeTable& table, const FidoAddress& mainAddress,
                                       const std::string& value);

// The directory a NODE line names (its last word without a dash, with a backslash), or
// empty; lets the configuration reject one that cannot fit before the line is taken.
std::string NodeLineDirectory(const std::string& value);
// The password a NODE line gives (the text after its last -P), or empty.
std::string NodeLinePassword(const std::string& value);
// The packet password a NODE line gives (the text after its last -K), or empty.
std::string NodeLinePacketPassword(const std::string& value);
// The text with every -P and -K word's password (either case) replaced by stars, for showing
// it; blanks and tabs stay as they are.
std::string NodeLineHidden(const std::string& value);
// The letter of the first keep-time option (-F or -A) of a NODE line that holds no digit,
// or 0 when every one does.
char NodeLineKeepWithoutNumber(const std::string& value);
// A parameter of the node's row, or its default from the settings (see NodeLookupKind).
int32_t NodeLookup(const Settings& settings, int kind, const FidoAddress& address);
// Under NOZONE the zone of an entry does not count.
bool AddressInList(const Settings& settings, const FidoAddress& address, const AddressList& list);
// The robot password of the row whose address is exactly the given one, or empty.
const std::string& NodePassword(const Settings& settings, const FidoAddress& address);
// The packet password (-K) of the row whose address is exactly the given one, or empty.
const std::string& PacketPassword(const Settings& settings, const FidoAddress& address);
// The own box directory that the row (as NodeLookup kLookupRow found it) names, ending in a
// backslash, or empty for none and for no row.
const std::string& RowDirectory(const Settings& settings, int32_t row);
// Main address (all four numbers) or an AKA.
bool IsOwnAddress(const Settings& settings, const FidoAddress& address);
// Sent and from one of our own addresses: our tosser has exported it, so handed on once more
// the node would get it twice. A tosser marks what it imports Sent as well (crashmail does,
// so that it is not exported again): such a message from elsewhere is still in transit.
bool SentFromHere(const Settings& settings, const MsgHeader& header);

}  // namespace zelt
