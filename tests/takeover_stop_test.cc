// -SCAN stopped dead at each host operation in turn, as a kill would stop it, or with that one
// operation failing, then run again: every file ends listed and recorded once, as after a
// run that met no fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/zelt.h"
#include "host_file.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

const FidoAddress kNode1{2, 5020, 1, 0};
const std::string kBox1 = std::string(kBoxes) + "024SS001.00";
const std::string kWork1 = kBox1 + "\\ZELT";
const std::string kLetter = "Hello, here it is\r";

struct Scenario {
  const char* name;
  std::string config;
  std::function<void(NodeTree&)> setUp;
  std::vector<std::string> attached;  // the bytes of every attached file
};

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

std::vector<std::pair<Scenario, bool>> Cases() {
  std::vector<std::pair<Scenario, bool>> cases;
  for (const Scenario& scenario : Scenarios()) {
    for (const bool once : {false, true}) cases.emplace_back(scenario, once);
  }
  return cases;
}

// Every file of the tree but the log and the packets: host path below the root, bytes.
std::map<std::string, std::string> Snapshot(const NodeTree& tree) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(tree.root)) {
    if (!item.is_regular_file()) continue;
    const std::string name = item.path().filename().string();
    if (name == "ZELT.LOG" || name.ends_with(".pkt")) continue;
    files[fs::relative(item.path(), tree.root).string()] = ReadHostFile(item.path());
  }
  return files;
}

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
      sound = sound && tree.Run({"-SCAN"}) == 0 && Snapshot(tree) == wanted;
      // A stop between packing the letter and deleting its message does not pack it again.
      sound = sound && Occurrences(tree.Read(kBox1 + "\\58zelt58.pkt"), kLetter) ==
                           Occurrences(packet, kLetter);
      if (!sound) broken.push_back(stopAt);
    }
    EXPECT_EQ(broken, std::vector<int>{});
  }
}

}  // namespace
}  // namespace zelt
