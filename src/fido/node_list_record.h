// The record of the per-node lists that carry the attach messages found by the netmail scan
// to the attach analysis: 250 bytes of text, NUL-padded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelt {

struct MsgHeader;

inline constexpr size_t kNodeListRecordSize = 250;

using NodeListBytes = std::array<uint8_t, kNodeListRecordSize>;

enum NodeListKind { kNodeListFile = 0, kNodeListArcmail = 1 };

// One record read back.
struct NodeListRecord {
  std::vector<std::string> names;  // the attached paths, upper case, in subject order
  char kind = 'F';                 // 'A' arcmail, 'F' file
  bool hold = false;
  std::string message;  // the message's file name in NETMAIL
  std::string address;  // the destination text

  // The names joined by single blanks.
  std::string NamesText() const;
};

// The record of a message: upper-cased subject, " ;", kind letter, hold letter, blank,
// message name, blank, destination; NUL-padded to 250 bytes.
NodeListBytes BuildNodeListRecord(const MsgHeader& header, int kind,
                                  const std::string& messageName);

// Reads a record back from the last " ;" marker, so that subjects of any shape keep the
// kind, hold letter, message and destination intact. False for a record without a sound
// marker, message name or destination.
bool ParseNodeListRecord(const uint8_t* bytes, NodeListRecord& record);

}  // namespace zelt
