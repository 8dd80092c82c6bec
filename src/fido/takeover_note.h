// The lines of a takeover note, the record in TMP of attaches being taken over: the takeovers
// and their steps in, bytes out, and back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fido/address.h"

namespace zelt {

// One file put where the mailer sends it from.
struct TakeoverStep {
  bool move = true;  // moved, else copied
  std::string source;
  std::string target;
  std::string entry;   // its to-be-sent entry
  bool fresh = false;  // no file of the target's name stood there before
};

// What the takeover of one message does.
struct Takeover {
  std::string message;  // full path of the message
  std::string box;      // no trailing backslash
  std::string base;     // the attach base file
  bool ownBox = false;
  bool arcmail = false;
  FidoAddress dest;
  std::string names;  // the attached names, upper case, one blank between them
  std::vector<TakeoverStep> steps;
};

bool operator==(const TakeoverStep& a, const TakeoverStep& b);

// For each box packet a group may pack letters into (its path upper case), an offset that no
// letter it held before the group ends behind: a letter that does is the group's.
using PacketMarks = std::map<std::string, int64_t>;

// Whether a note can hold the names of the head or of the step: a name with a control
// character would be read back as two fields or two lines.
bool NotableHead(const Takeover& takeover);
bool NotableStep(const TakeoverStep& step);

// Lines of tab-separated fields, each ended by CR LF; a line cut short is no line.
std::string EncodeTakeoverHead(const Takeover& takeover);
std::string EncodeTakeoverStep(const TakeoverStep& step);
// The head and then every step.
std::string EncodeTakeover(const Takeover& takeover);
// The lines that hold packet marks; a packet whose name a note cannot hold is left out.
std::string EncodePacketMarks(const PacketMarks& marks);

// Every takeover of a note, in order; the steps under a repeated head go to its first
// appearance. Empty when not even the first head line is whole. marks, when given, gets the
// packet marks the note holds.
std::vector<Takeover> DecodeTakeovers(const std::string& bytes, PacketMarks* marks = nullptr);

}  // namespace zelt
