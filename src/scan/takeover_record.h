// The record in TMP of one attach being taken over: written before each file is moved or
// copied into its box or NEW, removed once the message is dealt with. A record left by a
// stopped run is finished (or its unfinished step taken back) by the next -SCAN.
#pragma once

#include <string>
#include <vector>

#include "fido/address.h"

namespace zelt {

struct RunContext;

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

// TMP + the message's base name + ".ZMV".
std::string TakeoverRecordPath(RunContext& ctx, const std::string& messagePath);

// Lines of tab-separated fields, each ended by CR LF; a line cut short is no line.
std::string EncodeTakeover(const Takeover& takeover);
// False when not even the head line is whole: no step of it was begun.
bool DecodeTakeover(const std::string& bytes, Takeover& takeover);

// The record of one takeover in flight. Nothing is written until the first step.
class TakeoverRecord {
 public:
  TakeoverRecord(RunContext& ctx, Takeover head);
  ~TakeoverRecord();
  TakeoverRecord(const TakeoverRecord&) = delete;
  TakeoverRecord& operator=(const TakeoverRecord&) = delete;
  // Writes step into the record before it is carried out: false (logged) when it cannot be
  // written, and the step must not be done.
  bool Note(const TakeoverStep& step);
  // The message is dealt with: the record goes.
  void Finished();
  // The takeover stopped short: the record goes when no file of it reached its target.
  void Stopped();

 private:
  RunContext& ctx_;
  Takeover takeover_;
  std::string path_;
  bool written_ = false;
  int handle_ = -1;  // open from the first step on: one write per further step
};

// At the start of -SCAN: every record left in TMP is carried out as far as it got. A step
// whose file reached its target is listed and recorded (once, however often this runs); a
// copy left half-way is taken back; when every file of a message reached its box, the
// message is finished as the takeover would have. A record that cannot be dealt with, or
// whose node the mailer is working with, stays.
void FinishTakeovers(RunContext& ctx);

}  // namespace zelt
