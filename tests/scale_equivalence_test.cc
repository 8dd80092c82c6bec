// The scan with its base indexes and list images against the same scan walking every file for
// every attach, on generated nodes: every file must come out byte for byte the same.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base_files.h"
#include "fido/box_name.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "scan/netmail_scan.h"
#include "tree_invariants.h"

namespace zelt {
namespace {

using namespace testing_base;
using sweep::Snapshot;
using sweep::TakeSnapshot;

// One generated node: lists with packet lines, arcmail and file lines in any order, lower
// case and LF-only line ends; bases with free records in the middle, duplicate live entries
// and trailing fragments; attaches from PASS, TIC and OUTBOUND, some of a file twice.
void Generate(NodeTree& tree, std::mt19937& random, const char* sort) {
  // The raw generator output is reduced with a remainder, not a standard distribution, because the
  // standard fixes what mt19937 yields but leaves distributions to each library. n must be above
  // zero; pick(4) gives 0 to 3.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  tree.WriteConfig(std::string("SORT ") + sort + "\r\nROBOT Allfix\r\nROBOT ~ArcMail\r\n" +
                   "ARC_SIZE 0\r\nNODE 2:5021/3\r\n");
  // Runs on across the nodes, so message and TIC names do not collide: node 1 gets 1 to 10, node 2
  // gets 11 to 20, node 3 gets 21 to 30.
  int message = 1;
  for (int node = 1; node <= 3; ++node) {
    const FidoAddress dest{2, 5021, static_cast<int16_t>(node), 0};
    for (const bool hold : {false, true}) {
      const std::string box = std::string(kBoxes) + BoxName(dest) + (hold ? "H" : "");
      std::vector<std::string> names;
      for (int f = 0; f < 8; ++f)
        names.push_back(std::string(kNew) + "N" + std::to_string(f) + ".ZIP");
      std::string list;
      const int lines = pick(12);
      for (int i = 0; i < lines; ++i) {
        std::string line;
        // A quarter of the draws give a packet line and a quarter an arcmail line; 2 and 3 both
        // fall to the default, so half name one of the eight N files.
        switch (pick(4)) {
          case 0:
            line = "^" + box + "\\58ZELT58.PKT";
            break;
          case 1:
            line = "^" + box + "\\ZELT\\0000FF0" + std::to_string(pick(9)) + ".MO" +
                   std::to_string(pick(9));
            break;
          default:
            line = names[static_cast<size_t>(pick(8))];
        }
        if (pick(6) == 0) line = "c:\\fido\\new\\lower" + std::to_string(i) + ".zip";
        list += line + (pick(8) == 0 ? "\n" : "\r\n");
      }
      if (lines > 0) tree.Write(box + "\\tobesent.$$$", list);
      std::string base;
      // Up to nine records share eight names, so the same entry can turn up live more than once.
      // Date 0 makes a free record, which may fall anywhere among the live ones.
      for (int r = pick(10); r > 0; --r) {
        base += Record(pick(3) == 0 ? 0 : kToday - 3, names[static_cast<size_t>(pick(8))]);
      }
      if (pick(3) == 0) base += std::string(static_cast<size_t>(1 + pick(150)), 'x');
      // With no records and no fragment the file is not made at all, so the scan also meets nodes
      // without a base.
      if (!base.empty()) {
        tree.Write(std::string(kBase) + BoxName(dest) + (hold ? "H" : ""), base);
      }
    }
    for (int a = 0; a < 10; ++a) {
      const uint16_t hold = pick(4) == 0 ? 0x0200 : 0;
      std::string subject;
      std::string robot = "Allfix";
      switch (pick(3)) {
        case 0: {
          // Six names serve thirty attaches, so nodes come to share PASS files and the scan has to
          // find out who else needs one before moving it.
          subject = std::string(kPass) + "P" + std::to_string(pick(6)) + ".ZIP";
          if (!tree.Exists(subject)) tree.Write(subject, "pass " + subject);
          const std::string tic = std::string(kTic) + "T" + std::to_string(message) + ".TIC";
          tree.Write(tic, "tic " + tic);
          subject += " " + tic;
          break;
        }
        case 1: {
          // The node number is part of the bundle name, so a bundle belongs to one node, though
          // that node may attach it repeatedly.
          subject = std::string(kOutbound) + "0000FF0" + std::to_string(node) + ".TH" +
                    std::to_string(pick(3));
          if (!tree.Exists(subject)) tree.Write(subject, "bundle " + subject);
          robot = "ArcMail";
          break;
        }
        default:
          // These are the same N0 to N7 the lists and bases were filled from, so an attach can
          // meet an entry that is already listed or recorded.
          subject = std::string(kNew) + "N" + std::to_string(pick(8)) + ".ZIP";
          if (!tree.Exists(subject)) tree.Write(subject, "new " + subject);
      }
      const std::string name = std::to_string(message++) + ".MSG";
      WriteMessage(tree, name, AttachHeader(robot, subject, dest, hold),
                   pick(2) == 0 ? "Letter " + name + "\r" : "");
    }
  }
}

TEST(ScaleEquivalence, IndexedScanEndsAsTheWalkingScan) {
  for (const char* sort : {"NO", "ARC", "FILE"}) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string("SORT ") + sort + ", seed " + std::to_string(seed));
      Snapshot ends[2];
      std::string consoles[2];
      for (int indexed = 0; indexed < 2; ++indexed) {
        // Seeded anew for both runs: one generator carried over would give the second run a
        // different node, and the comparison would mean nothing.
        std::mt19937 random(seed);
        NodeTree tree;
        Generate(tree, random, sort);
        auto ctx = tree.Context();
        ScanNetmail(*ctx, indexed == 1 ? WorkMemory::kNode : WorkMemory::kNone);
        // The scan is called directly here, not through the whole program, so the test itself
        // closes the log before the tree is read.
        tree.host.Close(ctx->logHandle);
        ends[indexed] = TakeSnapshot(tree.root + "/c");
        consoles[indexed] = tree.host.console;
      }
      EXPECT_EQ(consoles[1], consoles[0]);
      // Equal counts first: the loop below only looks up the walking scan's files, so an extra
      // file of the indexed scan would otherwise pass unseen.
      ASSERT_EQ(ends[1].files.size(), ends[0].files.size());
      for (const auto& [key, file] : ends[0].files) {
        auto other = ends[1].files.find(key);
        ASSERT_NE(other, ends[1].files.end()) << file.path;
        // The log carries time stamps, which may differ between two runs; they are masked and the
        // rest must still match.
        if (key.ends_with("ZELT.LOG")) {
          EXPECT_EQ(MaskStamps(other->second.bytes), MaskStamps(file.bytes));
        } else {
          EXPECT_EQ(other->second.bytes, file.bytes) << file.path;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zelt
