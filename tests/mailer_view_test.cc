// The mailer's own view of the boxes: DOS itself, in DOSBox, looks up every path that -SCAN
// wrote into a to-be-sent list, on the same tree mapped as drive C:.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "dosbox.h"
#include "fido/message.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

// Every entry of every TOBESENT.$$$ below the boxes, without its "^", in list order.
std::vector<std::string> ListedPaths(const NodeTree& tree) {
  std::vector<fs::path> lists;
  for (const auto& entry : fs::recursive_directory_iterator(tree.HostPath(kBoxes))) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && name == "TOBESENT.$$$") lists.push_back(entry.path());
  }
  std::sort(lists.begin(), lists.end());
  std::vector<std::string> paths;
  for (const fs::path& list : lists) {
    std::ifstream in(list, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '^') line.erase(0, 1);
      if (!line.empty()) paths.push_back(line);
    }
  }
  return paths;
}

TEST(MailerView, DosFindsEveryListedFile) {
  if (!dosbox::Available()) GTEST_SKIP() << dosbox::kMissing;
  NodeTree tree;
  tree.WriteConfig("ROBOT Filer\r\nROBOT ~Packer\r\nNODE 2:5020/3 -F30\r\n");
  const FidoAddress node1{2, 5020, 1, 0};
  const FidoAddress point{2, 5020, 1, 3};
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "bundle");
  tree.Write("C:\\FIDO\\OUT\\0000FFFE.WE0", "point bundle");
  tree.Write("C:\\FIDO\\TIC\\A.TIC", "tic");
  tree.Write("C:\\FIDO\\PASS\\NODELIST.ZIP", "nodelist");
  // Written in lower case on the host, as a Linux program would leave it.
  tree.Write("C:\\FILES\\b.zip", "b");
  tree.Write("C:\\FILES\\C.ZIP", "c");
  const std::string end(1, '\0');
  // A bundle with a letter: moved into the box, the letter into the box packet.
  WriteMessage(tree, "1.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFF.MO0", node1),
               "Letter\r" + end);
  // Files of a file-echo: into NEW.
  WriteMessage(tree, "2.MSG",
               AttachHeader("Filer", "C:\\FIDO\\TIC\\A.TIC C:\\FIDO\\PASS\\NODELIST.ZIP", node1));
  // Attached where it lies, from the hold box.
  WriteMessage(tree, "3.msg", AttachHeader("Filer", "C:\\FILES\\B.ZIP", node1, kAttrHoldForPickup));
  // Copied into the box of a node with a NODE line.
  WriteMessage(tree, "4.MSG", AttachHeader("Filer", "C:\\FILES\\C.ZIP", {2, 5020, 3, 0}));
  // A point's bundle, into the point's own box.
  WriteMessage(tree, "5.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFE.WE0", point),
               kMark + "INTL 2:5020/1 2:5020/52\r" + kMark + "TOPT 3\r" + end);
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  ASSERT_TRUE(tree.List(kNetmail).empty()) << tree.LogText();

  const std::vector<std::string> paths = ListedPaths(tree);
  // The box packet, the bundle, two NEW files, the hold file, the copy, the point's bundle.
  ASSERT_EQ(paths.size(), 7u) << ::testing::PrintToString(paths);
  std::string batch = "@ECHO OFF\r\n";
  std::string expected;
  for (const std::string& path : paths) {
    batch += "IF EXIST " + path + " ECHO FOUND " + path + " >> C:\\RESULT.TXT\r\n";
    batch += "IF NOT EXIST " + path + " ECHO MISSING " + path + " >> C:\\RESULT.TXT\r\n";
    expected += "FOUND " + path + "\r\n";
  }
  tree.Write("C:\\CHECK.BAT", batch);

  std::string output;
  ASSERT_EQ(dosbox::RunBatch(tree.HostPath("C:\\"), "CHECK.BAT", tree.root + "/dosbox", output), 0)
      << output;
  EXPECT_EQ(tree.Read("C:\\RESULT.TXT"), expected) << output;
}

// A file whose name has no 8.3 form stays unlisted for DOS's mailer; the rest DOS finds.
TEST(MailerView, DosFindsEveryFileBesideALongNameKept) {
  if (!dosbox::Available()) GTEST_SKIP() << dosbox::kMissing;
  NodeTree tree;
  tree.WriteConfig("ROBOT Allfix\r\n");
  const FidoAddress node1{2, 5020, 1, 0};
  tree.Write("C:\\FIDO\\PASS\\nodelist.2027.zip", "long");
  tree.Write("C:\\FIDO\\PASS\\nodediff.zip", "short");
  WriteMessage(tree, "1.MSG", AttachHeader("Allfix", "C:\\FIDO\\PASS\\nodelist.2027.zip", node1));
  WriteMessage(tree, "2.MSG", AttachHeader("Allfix", "C:\\FIDO\\PASS\\nodediff.zip", node1));
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"1.MSG"});

  const std::vector<std::string> paths = ListedPaths(tree);
  ASSERT_EQ(paths, std::vector<std::string>{"C:\\FIDO\\NEW\\NODEDIFF.ZIP"});
  tree.Write("C:\\CHECK.BAT",
             "@ECHO OFF\r\nIF EXIST " + paths[0] + " ECHO FOUND > C:\\RESULT.TXT\r\n");
  std::string output;
  ASSERT_EQ(dosbox::RunBatch(tree.HostPath("C:\\"), "CHECK.BAT", tree.root + "/dosbox", output), 0)
      << output;
  EXPECT_EQ(tree.Read("C:\\RESULT.TXT"), "FOUND\r\n") << output;
}

}  // namespace
}  // namespace zelt
