// The record in TMP of attaches being taken over: written before each file is moved or
// copied into its box or NEW, removed once the messages are dealt with. One record holds one
// attach, or a whole group planned ahead and put on disk with one flush. A record left by a
// stopped run is finished (or its unfinished steps taken back) by the next -SCAN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fido/address.h"

namespace zelt {

struct RunContext;
struct RunFiles;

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

// The lines that hold packet marks in a record; DecodeTakeovers reads them back.
std::string EncodePacketMarks(const PacketMarks& marks);
// Reads a record file whole; false (with the host's error set) when it cannot.
bool ReadRecordFile(RunContext& ctx, const std::string& path, std::string& bytes);

// Lines of tab-separated fields, each ended by CR LF; a line cut short is no line.
std::string EncodeTakeover(const Takeover& takeover);
// False when not even the head line is whole: no step of it was begun.
bool DecodeTakeover(const std::string& bytes, Takeover& takeover);
// Every takeover of a record, in order; the steps under a repeated head go to its first
// appearance. Empty when not even the first head line is whole. marks, when given, gets the
// packet marks the record holds.
std::vector<Takeover> DecodeTakeovers(const std::string& bytes, PacketMarks* marks = nullptr);

// The record of a group of takeovers, planned whole before any of their steps is done.
class TakeoverNote {
 public:
  explicit TakeoverNote(RunContext& ctx) : ctx_(ctx) {}
  ~TakeoverNote();
  TakeoverNote(const TakeoverNote&) = delete;
  TakeoverNote& operator=(const TakeoverNote&) = delete;
  // Writes the packet marks and the takeovers under the name of the first message whose
  // record name is free, and puts the record and its name on disk; false (logged) when it
  // cannot.
  bool Write(const std::vector<Takeover>& planned, const PacketMarks& marks = {});
  // A step the plan did not foresee: written under its head, and on disk, before it is done.
  bool Append(const Takeover& head, const TakeoverStep& step);
  // Every takeover of the group is dealt with: the record goes.
  void Remove();

 private:
  RunContext& ctx_;
  std::string path_;
  int handle_ = -1;
};

// The record of one takeover in flight. Nothing is written until the first step.
class TakeoverRecord {
 public:
  TakeoverRecord(RunContext& ctx, Takeover head);
  // One takeover of a group whose note holds the steps planned for it.
  TakeoverRecord(RunContext& ctx, Takeover head, TakeoverNote& note,
                 std::vector<TakeoverStep> planned);
  // A record that writes nothing and lets no step be done: it gathers the steps that the
  // takeover would make, for a plan.
  struct PlanOnly {};
  TakeoverRecord(RunContext& ctx, Takeover head, PlanOnly);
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

  bool Planning() const { return mode_ == Mode::kPlanning; }
  // One takeover of a group whose steps were planned ahead.
  bool Grouped() const { return mode_ == Mode::kGrouped; }
  // True when step is the next one the group's note holds on disk: done as planned, it
  // needs no writing.
  bool Expects(const TakeoverStep& step) const {
    return mode_ == Mode::kGrouped && next_ < planned_.size() && planned_[next_] == step;
  }
  // The steps noted so far (for a planner, the plan).
  const std::vector<TakeoverStep>& Steps() const { return takeover_.steps; }
  // For a takeover of a group: true when the group's note need not keep it.
  bool Done() const { return done_; }

 private:
  enum class Mode { kOwn, kPlanning, kGrouped };

  RunContext& ctx_;
  Mode mode_ = Mode::kOwn;
  Takeover takeover_;
  std::string path_;
  bool written_ = false;
  int handle_ = -1;  // open from the first step on: one write per further step
  TakeoverNote* note_ = nullptr;
  std::vector<TakeoverStep> planned_;
  size_t next_ = 0;  // the first planned step not yet met
  bool done_ = false;
};

// At the start of -SCAN: every record left in TMP is carried out as far as it got. A step
// whose file reached its target is listed and recorded (once, however often this runs); a
// copy left half-way is taken back; when every file of a message reached its box, the
// message is finished as the takeover would have. A record that cannot be dealt with, or
// whose node the mailer is working with, stays.
// unfinished, when given, gets the messages (full path, upper case) of the records that stay.
// files: what the run knows of the files it wrote, shared with the rest of the scan.
void FinishTakeovers(RunContext& ctx, std::set<std::string>* unfinished = nullptr,
                     RunFiles* files = nullptr);

}  // namespace zelt
