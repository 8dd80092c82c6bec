// Files whose names have no 8.3 form, as a file-echo processor on Linux attaches them: the
// DOS mailer cannot open them, the OS/2 one can.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const std::string kList = std::string(kBoxes) + "024SS001.00\\tobesent.$$$";

TEST(LongNames, OnlyTheOs2BuildTakesOverANameWithoutAnEightThreeForm) {
  for (const Flavour flavour : {Flavour::kDos, Flavour::kOs2}) {
    SCOPED_TRACE(flavour == Flavour::kDos ? "DOS" : "OS/2");
    NodeTree tree;
    tree.WriteConfig("ROBOT Allfix\r\n");
    // Written in lower case on the host, as the processor leaves them.
    tree.Write("C:\\FIDO\\PASS\\nodelist.2027.zip", "long");
    tree.Write("C:\\FIDO\\PASS\\nodediff.zip", "short");
    WriteMessage(tree, "1.MSG",
                 AttachHeader("Allfix", "C:\\FIDO\\PASS\\nodelist.2027.zip", kNode1));
    WriteMessage(tree, "2.MSG", AttachHeader("Allfix", "C:\\FIDO\\PASS\\nodediff.zip", kNode1));
    ASSERT_EQ(tree.Run({"-SCAN"}, flavour), 0);

    const std::string text = "File C:\\FIDO\\PASS\\NODELIST.2027.ZIP has no DOS name: attach kept";
    const std::string log = tree.LogText();
    if (flavour == Flavour::kDos) {
      EXPECT_EQ(tree.List(kNetmail), std::vector<std::string>{"1.MSG"});
      EXPECT_EQ(tree.Read("C:\\FIDO\\PASS\\nodelist.2027.zip"), "long");
      EXPECT_EQ(tree.Read(kList), "C:\\FIDO\\NEW\\NODEDIFF.ZIP\r\n");
      EXPECT_EQ(Occurrences(log, "# ##:##:##  " + text + "\r\n"), 1u) << log;
      EXPECT_EQ(Occurrences(tree.host.console, text + "\n"), 1u) << tree.host.console;
    } else {
      EXPECT_TRUE(tree.List(kNetmail).empty());
      EXPECT_FALSE(tree.Exists("C:\\FIDO\\PASS\\nodelist.2027.zip"));
      EXPECT_EQ(tree.Read("C:\\FIDO\\NEW\\NODELIST.2027.ZIP"), "long");
      EXPECT_EQ(tree.Read(kList),
                "C:\\FIDO\\NEW\\NODELIST.2027.ZIP\r\nC:\\FIDO\\NEW\\NODEDIFF.ZIP\r\n");
      EXPECT_EQ(log.find("DOS name"), std::string::npos) << log;
    }
    EXPECT_EQ(tree.Read("C:\\FIDO\\NEW\\NODEDIFF.ZIP"), "short");
  }
}

// Names that are 8.3 in any case, and those that are not: a second dot, a base or extension
// too long, a leading dot.
TEST(LongNames, WhichNamesTheDosBuildKeeps) {
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {
      {"a.zip", false},         {"NODELIST.Z27", false}, {"README", false},     {"a.b.zip", true},
      {"nodelist12.zip", true}, {"file.text", true},     {".hidden.zip", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeTree tree;
    tree.WriteConfig("ROBOT Allfix\r\n");
    const std::string path = std::string("C:\\FILES\\") + c.name;
    tree.Write(path, "x");
    WriteMessage(tree, "1.MSG", AttachHeader("Allfix", path, kNode1));
    ASSERT_EQ(tree.Run({"-SCAN"}), 0);
    EXPECT_EQ(tree.Exists(std::string(kNetmail) + "1.MSG"), c.kept);
    EXPECT_EQ(tree.Exists(kList), !c.kept);
    EXPECT_EQ(tree.LogText().find("has no DOS name") != std::string::npos, c.kept);
  }
}

}  // namespace
}  // namespace zelt
