// Every run stopped or failing at each system call of the POSIX host in turn, then run
// again with nothing failing (see fault_sweep.h): what the host makes of a failing call is
// swept as well as what the program makes of a failing host operation.
//
// Each case is split into kShards parts, so that test runners can run them side by side.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>

#include "fault_sweep.h"
#include "syscall_faults.h"

namespace zelt {
namespace {

using sweep::FaultRig;
using sweep::Scenario;

struct FaultKind {
  std::string name;
  SyscallFault fault;
};

const FaultKind kKinds[] = {
    {"Stop", {SyscallFault::kStop, 0, EIO}},
    {"IoError", {SyscallFault::kErrorOnce, 0, EIO}},
    {"DiskFull", {SyscallFault::kErrorOnward, 0, ENOSPC}},
    {"ShortWrite", {SyscallFault::kShortWrite, 0, ENOSPC}},
};

class SyscallRig : public FaultRig {
 public:
  SyscallRig(const FaultKind& kind, int shard, int shards)
      : kind_(kind), shard_(shard), shards_(shards) {}

  NodeTree& NewTree(const std::string& parent) override {
    tree_.reset();
    faults_ = std::make_unique<SyscallFaults>();
    tree_ = std::make_unique<NodeTree>(parent, faults_->Table());
    return *tree_;
  }
  void Record() override { faults_->Record(); }
  // One per call the kind acts at, the calls of this shard only named: every shards-th one.
  std::vector<std::string> Points() override {
    std::vector<std::string> names;
    for (const SyscallStep& step : faults_->steps()) {
      names.push_back(step.name + (step.path.empty() ? "" : " " + step.path));
    }
    std::vector<std::string> points;
    for (size_t n = 0; n < names.size(); ++n) {
      if (!ActsAt(kind_.fault.kind, faults_->steps()[n])) continue;
      const bool ours = points.size() % static_cast<size_t>(shards_) == static_cast<size_t>(shard_);
      points.push_back(ours ? sweep::PointText(names, n) : "");
    }
    return points;
  }
  void Arm(int64_t n) override {
    SyscallFault fault = kind_.fault;
    fault.at = n;
    faults_->Arm(fault);
  }
  End EndRun() override {
    faults_->Disarm();
    if (faults_->Fired()) return End::kFired;
    return faults_->NotReached() ? End::kNotReached : End::kMissed;
  }

 private:
  const FaultKind& kind_;
  int shard_;
  int shards_;
  // Declared ahead of the tree, whose host calls through it to its end.
  std::unique_ptr<SyscallFaults> faults_;
  std::unique_ptr<NodeTree> tree_;
};

constexpr int kShards = 4;

// Runs known to break today, per case and part; fixes lower these, nothing may raise them.
const std::map<std::string, int> kKnownBroken = {};

struct SweepCase {
  const Scenario* scenario;
  const FaultKind* kind;
  int shard;
};

void PrintTo(const SweepCase& c, std::ostream* out) {
  *out << c.scenario->name << c.kind->name << c.shard;
}

class PosixSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(PosixSweep, NothingLostOrStranded) {
  const SweepCase& c = GetParam();
  const std::string name = c.scenario->name + c.kind->name;
  SyscallRig rig(*c.kind, c.shard, kShards);
  auto known = kKnownBroken.find(name + std::to_string(c.shard + 1));
  sweep::Expect(name + " part " + std::to_string(c.shard + 1) + "/" + std::to_string(kShards),
                sweep::Sweep(*c.scenario, rig), known == kKnownBroken.end() ? 0 : known->second);
}

std::vector<SweepCase> AllCases() {
  std::vector<SweepCase> cases;
  for (const Scenario& s : sweep::Scenarios()) {
    for (const FaultKind& k : kKinds) {
      for (int shard = 0; shard < kShards; ++shard) cases.push_back({&s, &k, shard});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, PosixSweep, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& p) {
                           return p.param.scenario->name + p.param.kind->name +
                                  std::to_string(p.param.shard + 1);
                         });

}  // namespace
}  // namespace zelt
