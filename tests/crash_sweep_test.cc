// Every run stopped, failing or cut off by a power cut at each of its host operations in turn,
// then run again with nothing failing (see fault_sweep.h).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "fault_sweep.h"

namespace zelt {
namespace {

using sweep::FaultRig;
using sweep::Scenario;

struct FaultKind {
  std::string name;
  HostFault fault;
  // Which steps of a run without a fault this fault can act at.
  std::function<bool(const HostStep&)> actsAt;
};

const FaultKind kKinds[] = {
    {"Stop",
     {HostFault::kStop, 0, dos_error::kGeneralFailure, false},
     [](const HostStep&) { return true; }},
    {"IoError",
     {HostFault::kErrorOnce, 0, dos_error::kGeneralFailure, false},
     [](const HostStep&) { return true; }},
    {"DiskFull",
     {HostFault::kErrorOnward, 0, dos_error::kDiskFull, true},
     [](const HostStep& s) { return s.growing || s.op == HostOp::kFreeSpace; }},
    {"ShortWrite",
     {HostFault::kShortWrite, 0, dos_error::kDiskFull, false},
     [](const HostStep& s) { return s.op == HostOp::kWrite && s.count > 0; }},
    // What was not flushed is lost; names and deletes stand (ext4, XFS) or go back too.
    {"PowerCutOrdered",
     {HostFault::kPowerCut, 0, dos_error::kGeneralFailure, false, true},
     [](const HostStep&) { return true; }},
    {"PowerCutUnordered",
     {HostFault::kPowerCut, 0, dos_error::kGeneralFailure, false, false},
     [](const HostStep&) { return true; }},
    // Each rename stands or goes as a whole, by the flushes of both its directories.
    {"PowerCutRenameWhole",
     {HostFault::kPowerCut, 0, dos_error::kGeneralFailure, false, false, true},
     [](const HostStep&) { return true; }},
};

// Faults at the test host's own operations.
class HostRig : public FaultRig {
 public:
  explicit HostRig(const FaultKind& kind) : kind_(kind) {}

  NodeTree& NewTree(const std::string& parent) override {
    tree_.reset();
    tree_ = std::make_unique<NodeTree>(parent);
    return *tree_;
  }
  void Record() override {
    tree_->host.keepSteps = true;
    tree_->host.CountFromHere();
  }
  std::vector<std::string> Points() override {
    std::vector<std::string> names;
    for (const HostStep& step : tree_->host.steps()) {
      names.push_back(std::string(HostOpName(step.op)) + " " + step.path);
    }
    std::vector<std::string> points;
    for (size_t n = 0; n < names.size(); ++n) {
      points.push_back(kind_.actsAt(tree_->host.steps()[n]) ? sweep::PointText(names, n) : "");
    }
    return points;
  }
  void Arm(int64_t n) override {
    HostFault fault = kind_.fault;
    fault.at = n;
    tree_->host.Arm(fault);
  }
  End EndRun() override {
    if (!tree_->host.FaultFired()) return End::kMissed;
    tree_->host.CutPower();
    return End::kFired;
  }

 private:
  const FaultKind& kind_;
  std::unique_ptr<NodeTree> tree_;
};

// Runs known to break today, per case; fixes lower these, nothing may raise them.
const std::map<std::string, int> kKnownBroken = {};

struct SweepCase {
  const Scenario* scenario;
  const FaultKind* kind;
};

void PrintTo(const SweepCase& c, std::ostream* out) {
  *out << c.scenario->name << c.kind->name;
}

class CrashSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(CrashSweep, NothingLostOrStranded) {
  const SweepCase& c = GetParam();
  const std::string name = c.scenario->name + c.kind->name;
  HostRig rig(*c.kind);
  auto known = kKnownBroken.find(name);
  sweep::Expect(name, sweep::Sweep(*c.scenario, rig),
                known == kKnownBroken.end() ? 0 : known->second);
}

std::vector<SweepCase> AllCases() {
  std::vector<SweepCase> cases;
  for (const Scenario& s : sweep::Scenarios()) {
    for (const FaultKind& k : kKinds) cases.push_back({&s, &k});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashSweep, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& p) {
                           return p.param.scenario->name + p.param.kind->name;
                         });

}  // namespace
}  // namespace zelt
