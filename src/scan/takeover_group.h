// A group of one node's attaches carried out together, so that a power cut loses none of
// them and a hub's day still costs a handful of flushes per node, not several per attach: the
// moves and copies of the whole group are planned and put on disk in one note, then done,
// listed, recorded and packed; then everything they wrote is flushed at once, and only then
// are their messages deleted.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "scan/attach.h"
#include "scan/file_plan.h"

namespace zelt {

class NodeWork;
struct RunContext;

// At most this many attaches wait in one group.
inline constexpr size_t kTakeoverGroupSize = 1000;

class TakeoverGroup {
 public:
  TakeoverGroup(RunContext& ctx, NodeWork& work) : ctx_(ctx), work_(work) {}
  ~TakeoverGroup() { Run(); }
  TakeoverGroup(const TakeoverGroup&) = delete;
  TakeoverGroup& operator=(const TakeoverGroup&) = delete;

  // Takes the attach in, its paths found and its directories made; the group so far is
  // carried out first when the attach's files cross theirs (its plan would not hold), and
  // after it when the group is full.
  void Add(Attach attach);
  // Carries out the attaches taken in so far. Each attach's files go only while NEW's drive
  // has FREESPACE free: the first that finds less stops the group, and it and those after it
  // stay in NETMAIL.
  void Run();
  // True once a group stopped for want of space: nothing more is to be taken over.
  bool OutOfSpace() const { return outOfSpace_; }

 private:
  struct Member {
    Attach attach;
    std::vector<FilePlan> plans;
  };
  // The paths (upper case) the attach's plan reads or writes.
  static std::vector<std::string> PathsOf(const Member& member);
  // Flushes what the group's members wrote; false (logged) when something is not on disk.
  bool Flush(const std::vector<const Member*>& done);

  RunContext& ctx_;
  NodeWork& work_;
  std::vector<Member> members_;
  std::set<std::string> touched_;
  bool outOfSpace_ = false;
};

}  // namespace zelt
