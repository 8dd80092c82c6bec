// -SCAN stopped dead at each host operation in turn, as a kill would stop it, or with that one
// operation failing, then run again: every file ends listed and recorded once, as after a
// run that met no fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "app/zelt.h"
#include "fido/box_name.h"
#include "fido/packet.h"
#include "host_file.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

// Every scenario attaches its files to a message for this one node, so all results are looked for
// in the one box below.
const FidoAddress kNode1{2, 5020, 1, 0};
const std::string kBox1 = std::string(kBoxes) + "024SS001.00";
const std::string kWork1 = kBox1 + "\\ZELT";
const std::string kLetter = "Hello, here it is\r";

// The config lines follow a common NOBUSY line, and setUp fills a fresh tree for every run. The
// strings in attached differ within a scenario, because the test recognises a file by its bytes
// alone: it may have been renamed.
struct Scenario {
  const char* name;
  std::string config;
  std::function<void(NodeTree&)> setUp;
  std::vector<std::string> attached;  // the bytes of every attached file
};

// Paths on C: go through the tree. For D: the drive prefix is cut off and the rest put under the
// directory that Prepare names in ZELT_DRIVE_D: "D:\OUT\0000FFFF.MO0" becomes
// root/d/OUT/0000FFFF.MO0.
void WriteFile(NodeTree& tree, const std::string& dosPath, const std::string& bytes) {
  if (dosPath.rfind("D:", 0) != 0) return tree.Write(dosPath, bytes);
  std::string rest = dosPath.substr(3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  const fs::path path = tree.root + "/d/" + rest;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<Scenario> Scenarios() {
  return {
      {"arcmail moved into the box, its letter packed",
       "ROBOT ~Packer\r\n",
       [](NodeTree& tree) {
         WriteFile(tree, "C:\\FIDO\\OUT\\0000FFFF.MO0", "bundle");
         WriteMessage(tree, "1.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFF.MO0", kNode1),
                      kLetter);
       },
       {"bundle"}},
      {"arcmail renamed, a bundle of its name already in the box",
       "ROBOT ~Packer\r\n",
       [](NodeTree& tree) {
         // The box already holds "first" under the name that the new bundle brings, and a list
         // entry for it. Both contents are in attached, so an overwrite at any stop would show as
         // a lost file.
         WriteFile(tree, "C:\\FIDO\\OUT\\0000FFFF.MO0", "second");
         WriteFile(tree, kWork1 + "\\0000FFFF.MO0", "first");
         WriteFile(tree, kBox1 + "\\tobesent.$$$", "^" + kWork1 + "\\0000FFFF.MO0\r\n");
         WriteMessage(tree, "1.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFF.MO0", kNode1));
       },
       {"second", "first"}},
      {"arcmail moved across drives",
       "ROBOT ~Packer\r\nOUTBOUND D:\\OUT\\\r\n",
       [](NodeTree& tree) {
         WriteFile(tree, "D:\\OUT\\0000FFFF.MO0", "bundle");
         WriteMessage(tree, "1.MSG", AttachHeader("Packer", "D:\\OUT\\0000FFFF.MO0", kNode1),
                      kLetter);
       },
       {"bundle"}},
      {"file echo from PASS moved into NEW",
       "ROBOT Filer\r\n",
       [](NodeTree& tree) {
         WriteFile(tree, "C:\\FIDO\\PASS\\X.ZIP", "x");
         WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kNode1));
       },
       {"x"}},
      {"a TIC moved and a file copied into the box of a special node",
       "ROBOT Filer\r\nNODE 2:5020/1 -F5\r\n",
       [](NodeTree& tree) {
         WriteFile(tree, "C:\\FIDO\\TIC\\A.TIC", "tic");
         WriteFile(tree, "C:\\FILES\\B.ZIP", "b");
         WriteMessage(tree, "1.MSG",
                      AttachHeader("Filer", "C:\\FIDO\\TIC\\A.TIC C:\\FILES\\B.ZIP", kNode1),
                      kLetter);
       },
       {"tic", "b"}},
  };
}

// Pairs each scenario with both kinds of fault, the stop first, so five scenarios give ten cases.
// The scenarios are copied, as the vector they come from ends with this function.
std::vector<std::pair<Scenario, bool>> Cases() {
  std::vector<std::pair<Scenario, bool>> cases;
  for (const Scenario& scenario : Scenarios()) {
    for (const bool once : {false, true}) cases.emplace_back(scenario, once);
  }
  return cases;
}

// Every file of the tree but the log and the packets: host path below the root, bytes.
std::map<std::string, std::string> Snapshot(const NodeTree& tree) {
  // Keys are relative to the root, so trees in different temporary directories compare equal, and
  // the map makes the order of the directory walk irrelevant. Empty directories leave no trace
  // here.
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(tree.root)) {
    if (!item.is_regular_file()) continue;
    const std::string name = item.path().filename().string();
    if (name == "ZELT.LOG" || name.ends_with(".pkt")) continue;
    files[fs::relative(item.path(), tree.root).string()] = ReadHostFile(item.path());
  }
  return files;
}

// Used for the reference and every faulted tree alike, so that a difference in the snapshots can
// only come from the runs.
void Prepare(NodeTree& tree, const Scenario& scenario) {
  tree.host.env["ZELT_DRIVE_D"] = tree.root + "/d";
  fs::create_directories(tree.root + "/d/OUT");
  tree.WriteConfig("NOBUSY\r\n" + scenario.config);
  scenario.setUp(tree);
}

TEST(TakeoverStopTest, EveryStopOrFailureIsFinishedByTheNextScan) {
  for (const auto& [scenario, once] : Cases()) {
    SCOPED_TRACE(std::string(scenario.name) + (once ? ", one operation failing" : ", stopped"));
    NodeTree reference;
    Prepare(reference, scenario);
    ASSERT_EQ(reference.Run({"-SCAN"}), 0);
    const auto wanted = Snapshot(reference);
    const std::string packet = reference.Read(kBox1 + "\\58zelt58.pkt");
    ASSERT_FALSE(reference.Exists(std::string(kNetmail) + "1.MSG"));

    std::vector<int> broken;  // the stop points after which a check failed
    for (int stopAt = 1;; ++stopAt) {
      NodeTree tree;
      Prepare(tree, scenario);
      TestHost stopping(tree.root + "/c");
      stopping.env = tree.host.env;
      stopping.Arm({once ? HostFault::kErrorOnce : HostFault::kStop, stopAt});
      RunZelt(stopping, Flavour::kDos, {stopping.programPath, "-SCAN"});
      stopping.CloseLeftHandles();
      if (!stopping.FaultFired()) break;
      // Whatever the stop, each file stands under a real name, not only in TMP or a scratch.
      std::vector<std::string> held;
      for (const auto& [path, bytes] : Snapshot(tree)) {
        if (path.find("TMP") == std::string::npos && path.find(".~Z") == std::string::npos) {
          held.push_back(bytes);
        }
      }
      bool sound = true;
      for (const std::string& bytes : scenario.attached) {
        sound = sound && std::find(held.begin(), held.end(), bytes) != held.end();
      }
      tree.host.console.clear();
      sound = sound && tree.Run({"-SCAN"}) == 0 && Snapshot(tree) == wanted;
      // The one message counts at most once in Total, and is killed only as one it counted.
      int total = -1, killed = -1;
      const size_t report = tree.host.console.find("Total:");
      if (report != std::string::npos) {
        std::sscanf(tree.host.console.c_str() + report, "Total:%d Killed:%d", &total, &killed);
      }
      EXPECT_TRUE(total >= 0 && total <= 1 && killed >= 0 && killed <= total)
          << "stop at " << stopAt << ": " << tree.host.console.substr(report);
      // A stop between packing the letter and deleting its message does not pack it again.
      sound = sound && Occurrences(tree.Read(kBox1 + "\\58zelt58.pkt"), kLetter) ==
                           Occurrences(packet, kLetter);
      if (!sound) broken.push_back(stopAt);
    }
    EXPECT_EQ(broken, std::vector<int>{});
  }
}

TEST(TakeoverStopTest, ATakeoverLeftUnfinishedKeepsItsMessageFromTheScan) {
  NodeTree tree;
  Prepare(tree, Scenarios()[4]);
  // Stopped at the message's deletion: its files are listed and its letter packed.
  TestHost stopping(tree.root + "/c");
  stopping.env = tree.host.env;
  NodeTree probe;
  Prepare(probe, Scenarios()[4]);
  probe.host.keepSteps = true;
  probe.host.CountFromHere();
  ASSERT_EQ(probe.Run({"-SCAN"}), 0);
  int64_t deletion = 0;
  for (size_t n = 0; n < probe.host.steps().size() && deletion == 0; ++n) {
    const HostStep& step = probe.host.steps()[n];
    if (step.op == HostOp::kDelete && step.path.ends_with("1.MSG")) deletion = n + 1;
  }
  ASSERT_GT(deletion, 0);
  stopping.Arm({HostFault::kStop, deletion});
  RunZelt(stopping, Flavour::kDos, {stopping.programPath, "-SCAN"});
  stopping.CloseLeftHandles();
  ASSERT_TRUE(stopping.FaultFired());
  const std::string packet = kBox1 + "\\58zelt58.pkt";
  ASSERT_EQ(Occurrences(tree.Read(packet), kLetter), 1u);

  // The next run cannot read the packet to tell whether the letter is in it: the takeover and
  // its message wait, and the scan does not take the message over once more.
  tree.host.Fail(HostOp::kOpen, dos_error::kGeneralFailure, "58zelt58.pkt");
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_TRUE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_EQ(Occurrences(tree.Read(packet), kLetter), 1u);
  EXPECT_NE(tree.LogText().find("Message 1.MSG is in a takeover not finished: left for the next "
                                "run\r\n"),
            std::string::npos);

  tree.host.ClearFailures();
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_EQ(Occurrences(tree.Read(packet), kLetter), 1u);
  EXPECT_TRUE(tree.List(kTmp).empty());
}

// The whole program on a hub's day, killed with SIGTERM as an init system stops it, at a few
// points inside its groups, then run again: every box packet holds the letters of a run that
// was never stopped, each exactly once.
constexpr int kDownlinks = 4;
constexpr int kPerDownlink = 600;

void HubDay(NodeTree& tree) {
  tree.WriteConfig("NOBUSY\r\nNOSYNC\r\nROBOT Filer\r\n");
  for (int n = 0; n < kDownlinks * kPerDownlink; ++n) {
    const FidoAddress to{2, 5020, static_cast<int16_t>(1 + n % kDownlinks), 0};
    const std::string tic = std::string(kTic) + std::to_string(n) + ".TIC";
    tree.Write(tic, "tic " + std::to_string(n));
    WriteMessage(tree, std::to_string(n + 1) + ".MSG", AttachHeader("Filer", tic, to),
                 "Letter of attach " + std::to_string(n) + "\r");
  }
}

std::vector<std::string> BoxPackets() {
  std::vector<std::string> packets;
  for (int node = 1; node <= kDownlinks; ++node) {
    packets.push_back(std::string(kBoxes) + BoxName({2, 5020, static_cast<int16_t>(node), 0}) +
                      "\\58zelt58.pkt");
  }
  return packets;
}

// Each box packet's letter texts, sorted.
std::vector<std::vector<std::string>> Letters(const NodeTree& tree) {
  std::vector<std::vector<std::string>> letters;
  for (const std::string& packet : BoxPackets()) {
    std::vector<std::string>& texts = letters.emplace_back();
    if (!tree.Exists(packet)) continue;
    for (const PacketMessage& m : ParsePacket(tree.Read(packet)).messages) texts.push_back(m.text);
    std::sort(texts.begin(), texts.end());
  }
  return letters;
}

pid_t StartZelt(const NodeTree& tree) {
  return StartProgram(tree, {"-SCAN"});
}

TEST(TakeoverStopTest, ProgramKilledInsideItsGroupsPacksEveryLetterOnce) {
  NodeTree reference;
  HubDay(reference);
  int status = 0;
  const pid_t whole = StartZelt(reference);
  ASSERT_EQ(waitpid(whole, &status, 0), whole);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto wanted = Letters(reference);
  for (const std::vector<std::string>& texts : wanted) {
    ASSERT_EQ(texts.size(), static_cast<size_t>(kPerDownlink));
  }

  int killed = 0;
  // Killed once the first, second or third box packet stands: its group is packing letters
  // whose messages are still in NETMAIL.
  for (int packets = 1; packets <= 3; ++packets) {
    SCOPED_TRACE(std::to_string(packets) + " packets made");
    NodeTree tree;
    HubDay(tree);
    const pid_t pid = StartZelt(tree);
    ASSERT_GT(pid, 0);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
      int made = 0;
      for (const std::string& packet : BoxPackets()) made += tree.Exists(packet) ? 1 : 0;
      if (made >= packets || waitpid(pid, &status, WNOHANG) == pid ||
          std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    killed += WIFSIGNALED(status) ? 1 : 0;

    const pid_t again = StartZelt(tree);
    ASSERT_EQ(waitpid(again, &status, 0), again);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(tree.List(kNetmail).empty());
    const auto letters = Letters(tree);
    for (size_t box = 0; box < wanted.size(); ++box) {
      EXPECT_EQ(letters[box].size(), wanted[box].size()) << "box " << box + 1;
      EXPECT_TRUE(letters[box] == wanted[box]) << "box " << box + 1;
    }
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace zelt
