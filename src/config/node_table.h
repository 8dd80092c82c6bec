// Per-node parameters from NODE lines, and membership in the AKA and EXCLUDE lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fido/address.h"

namespace zelt {

struct RunContext;

struct NodeParams {
  FidoAddress address;  // row free while zone is 0
  int16_t keepFiles = -1;
  int16_t keepArc = -1;
  int16_t arcSize = -1;
  int16_t mFlag = 0;
  int16_t messageMode = 0;
  std::string nodeDirectory;  // ends in a backslash when not empty
  std::string password;       // the robot's password for this node; empty: none asked
};

// FidoNet session and manager passwords have at most this many characters.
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

// Adds one NODE line (the value after the keyword) to the context's node table. Gives a
// remark for each word read otherwise than it looks: an unknown option, a number option
// with more than its number ("unknown NODE option '-ONCE' ignored").
std::vector<std::string> ParseNodeLine(RunContext& ctx, const std::string& value);

// The directory a NODE line names (its last word without a dash, with a backslash), or
// empty; lets the configuration reject one that cannot fit before the line is taken.
std::string NodeLineDirectory(const std::string& value);
// The password a NODE line gives (the text after its last -P), or empty.
std::string NodeLinePassword(const std::string& value);
// The text with every -P word's password (either case) replaced by stars, for showing it;
// blanks and tabs stay as they are.
std::string NodeLineHidden(const std::string& value);
// The letter of the first keep-time option (-F or -A) of a NODE line that holds no digit,
// or 0 when every one does.
char NodeLineKeepWithoutNumber(const std::string& value);
int32_t NodeLookup(RunContext& ctx, int kind, int16_t zone, int16_t net, int16_t node,
                   int16_t point);
inline int32_t NodeLookup(RunContext& ctx, int kind, const FidoAddress& a) {
  return NodeLookup(ctx, kind, a.zone, a.net, a.node, a.point);
}
bool AddressInList(const RunContext& ctx, int16_t zone, int16_t net, int16_t node, int16_t point,
                   const AddressList& list);
inline bool AddressInList(const RunContext& ctx, const FidoAddress& a, const AddressList& list) {
  return AddressInList(ctx, a.zone, a.net, a.node, a.point, list);
}
// The robot password of the row whose address is exactly the given one, or empty.
const std::string& NodePassword(RunContext& ctx, const FidoAddress& address);
// Main address (all four numbers) or an AKA.
bool IsOwnAddress(const RunContext& ctx, const FidoAddress& address);

}  // namespace zelt
