// The sweep shared by the fault sweeps: the scenarios, each run failed at every one of its
// steps in turn and then run again with nothing failing; nothing attached may be lost or
// stranded, no list, base or packet left cut, and the re-run must end where a run without a
// fault ends. What a step is (a host operation, a system call) is up to the rig.
//
// ZELT_SWEEP_REPORT=1 prints, per scenario and fault kind, the fault points and the runs
// that broke an invariant, with the first few of each. ZELT_SWEEP_STRICT=1 lets no breakage
// pass; without it each case may break at most as many runs as it is known to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "node_tree.h"
#include "tree_invariants.h"

namespace zelt::sweep {

struct Scenario {
  std::string name;
  std::vector<std::string> args;
  // Lays the tree out and tells what the run must keep.
  std::function<Promises(NodeTree&)> build;
  // Differences from the end without fault that a re-run may leave and that lose nothing:
  // a run whose only breaches are these counts as known, not broken.
  std::set<std::string> knownEnds = {};
};
const std::vector<Scenario>& Scenarios();

// One way of failing a run at its n-th step.
class FaultRig {
 public:
  virtual ~FaultRig() = default;
  // A fresh tree (the rig's previous one is dropped) whose runs the rig can watch and fail.
  virtual NodeTree& NewTree(const std::string& parent) = 0;
  // Counts and keeps the steps of the current tree's next run.
  virtual void Record() = 0;
  // After the recorded run, one per step: a line naming it, empty where the fault cannot act.
  virtual std::vector<std::string> Points() = 0;
  // Fails the current tree's next run at its step n (counted from 1).
  virtual void Arm(int64_t n) = 0;
  enum class End { kFired, kMissed, kNotReached };
  // At the end of a run, before the system closes what it left open: whether the fault acted,
  // or the run ended before its step n (which a run that takes another path can).
  virtual End EndRun() = 0;
};

struct Finding {
  int runs = 0;
  std::vector<std::string> first;  // the first few, one line each
};

struct SweepResult {
  int points = 0;
  int notReached = 0;  // points whose run ended first: not looked at
  int broken = 0;
  int brokenBesidesBusy = 0;  // runs that broke more than the left busy flag
  int brokenAfterRerun = 0;   // runs the re-run did not mend
  int twice = 0;              // of those, the runs whose end holds a letter, notice or reply twice
  int lasting = 0;            // and those whose end differs otherwise (lost, stranded, cut)
  int known = 0;              // runs that ended only in a known other end
  std::map<std::string, Finding> findings;  // by "when: invariant"
};

// How a point reads in the report: step n (from 0) of the run with the two before it, the
// faulted one starred.
std::string PointText(const std::vector<std::string>& steps, size_t n);

// Sweeps every point the rig names.
SweepResult Sweep(const Scenario& scenario, FaultRig& rig);

// Expects at most allowed broken runs (none with ZELT_SWEEP_STRICT) and prints the report
// with ZELT_SWEEP_REPORT.
void Expect(const std::string& name, const SweepResult& result, int allowed);

// Whether an environment variable is set to something other than 0.
bool Set(const char* name);

}  // namespace zelt::sweep
