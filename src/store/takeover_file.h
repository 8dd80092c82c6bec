// The takeover note on disk, in TMP: written before each file is moved or copied into its box
// or NEW, removed once the messages are dealt with. One note holds one attach, or a whole
// group planned ahead and put on disk with one flush. A note left by a stopped run is
// finished (or its unfinished steps taken back) by the next -SCAN.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fido/takeover_note.h"

namespace zelt {

struct RunContext;

// Reads a note whole; false (with the host's error set) when it cannot.
bool ReadRecordFile(RunContext& ctx, const std::string& path, std::string& bytes);

// How far a noted step got. kCopyLeft: a move across drives that stopped between its copy
// and the erasing of its source; the copy is to be taken back. kSourceLeft: a rename whose
// old name a power cut brought back beside the new one; the old name is to go.
enum class StepState { kDone, kNotDone, kCopyLeft, kSourceLeft, kUnknown };

// Whether the step's file reached its target. A copy is renamed into place only when whole,
// so a copy there under a name that was free is complete.
StepState StateOf(RunContext& ctx, const TakeoverStep& step);

// The note of a group of takeovers, planned whole before any of their steps is done.
class TakeoverNote {
 public:
  explicit TakeoverNote(RunContext& ctx) : ctx_(ctx) {}
  ~TakeoverNote();
  TakeoverNote(const TakeoverNote&) = delete;
  TakeoverNote& operator=(const TakeoverNote&) = delete;
  // Writes the packet marks and the takeovers under the name of the first message whose
  // note name is free, and puts the note and its name on disk; false (logged) when it
  // cannot.
  bool Write(const std::vector<Takeover>& planned, const PacketMarks& marks = {});
  // A step the plan did not foresee: written under its head, and on disk, before it is done.
  bool Append(const Takeover& head, const TakeoverStep& step);
  // Every takeover of the group is dealt with: the note goes.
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

  // One takeover of a group whose steps were planned ahead.
  bool Grouped() const { return note_ != nullptr; }
  // True when step is the next one the group's note holds on disk: done as planned, it
  // needs no writing.
  bool Expects(const TakeoverStep& step) const {
    return note_ != nullptr && next_ < planned_.size() && planned_[next_] == step;
  }
  // For a takeover of a group: true when the group's note need not keep it.
  bool Done() const { return done_; }

 private:
  RunContext& ctx_;
  Takeover takeover_;
  std::string path_;
  bool written_ = false;
  int handle_ = -1;               // open from the first step on: one write per further step
  TakeoverNote* note_ = nullptr;  // set for a takeover of a group
  std::vector<TakeoverStep> planned_;
  size_t next_ = 0;  // the first planned step not yet met
  bool done_ = false;
};

}  // namespace zelt
