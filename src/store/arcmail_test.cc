/*
 * Tests how bundles are told by their extension, how a free bundle name is searched for, and how
 * the empty flag files for nodes and points are made. The fixture builds a new tree, context and
 * work directory for each test; Take plants files there, and Free runs the search on a name in the
 * same directory. Failures are injected through tree.host.
 */
#include "store/arcmail.h"

#include <gtest/gtest.h>

#include <string>

#include "node_tree.h"

namespace zelt {
namespace {

constexpr const char* kWork = "C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\";

class ArcmailTest : public ::testing::Test {
 protected:
  ArcmailTest() {
    tree.WriteConfig();
    ctx = tree.Context();
    tree.MakeDir(kWork);
  }
  void Take(const std::string& name) { tree.Write(std::string(kWork) + name, "bundle"); }
  // The name FindFreeArcmailExtension settles on, or "" when it finds none.
  std::string Free(const std::string& name) {
    std::string path = std::string(kWork) + name;
    if (!FindFreeArcmailExtension(*ctx, path)) return "";
    return path.substr(std::string(kWork).size());
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(ArcmailTest, IsArcmailByDayCodeExtension) {
  struct Case {
    const char* name;
    bool arcmail;
  };
  // Only the last dot of the file name counts, so A.SA0.ZIP and C:\X.MON\FILE fail. At least one
  // character must follow the two letters of the day: WE12 and TH_ pass, MO does not.
  const Case cases[] = {
      {"0000FFFF.MO0", true},         {"0000ffff.su9", true},  {"C:\\OUT\\0000FFFF.FRA", true},
      {"^C:\\B\\0000FFFF.TUZ", true}, {"0000FFFF.WE12", true}, {"0000FFFF.MO", false},
      {"0000FFFF.PKT", false},        {"README", false},       {"C:\\A.B\\FILE", false},
      {"C:\\X.MON\\FILE", false},     {"0000FFFF.XX0", false}, {"", false},
      {"A.SA0.ZIP", false},           {"0000FFFF.TH_", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsArcmail(*ctx, c.name), c.arcmail) << c.name;
}

TEST_F(ArcmailTest, IsArcmailDebugLine) {
  ctx->settings.DEBUG = true;
  IsArcmail(*ctx, "A.MO0");
  EXPECT_EQ(tree.LogText(), "Checking for file is an arcmail\r\n");
}

TEST_F(ArcmailTest, FreeNameFollowsTheAlphabetWithWBeforeV) {
  EXPECT_EQ(Free("0000FFFF.MO0"), "0000FFFF.MO0");  // nothing there
  Take("0000FFFF.MO0");
  Take("0000FFFF.MO1");
  EXPECT_EQ(Free("0000FFFF.MO0"), "0000FFFF.MO2");
  Take("0000FFFF.MOU");
  // The order runs U, W, V: with only U taken W is next, and V comes once W is taken too.
  EXPECT_EQ(Free("0000FFFF.MOU"), "0000FFFF.MOW");
  Take("0000FFFF.MOW");
  EXPECT_EQ(Free("0000FFFF.MOU"), "0000FFFF.MOV");
  Take("0000FFFF.MOZ");
  Take("0000FFFF.MO2");
  EXPECT_EQ(Free("0000FFFF.MOZ"), "0000FFFF.MO3");  // Z wraps round to 0
  // A name taken in other case is taken.
  Take("0000ffff.tu5");
  EXPECT_EQ(Free("0000FFFF.TU5"), "0000FFFF.TU6");
}

TEST_F(ArcmailTest, NoFreeNameWhenOutsideTheAlphabetOrAllTaken) {
  Take("0000FFFF.MOa");
  EXPECT_EQ(Free("0000FFFF.MOa"), "");
  // No file has this name, yet the search fails: a starting character outside the alphabet gives
  // it no place to go on from.
  EXPECT_EQ(Free("0000FFFF.MO_"), "");
  EXPECT_EQ(Free("0000FFFF.MOv"), "");
  std::string path;
  EXPECT_FALSE(FindFreeArcmailExtension(*ctx, path));

  for (char c : std::string(kArcmailExtensionAlphabet)) Take(std::string("0000FFFF.SA") + c);
  EXPECT_EQ(Free("0000FFFF.SAK"), "");
  // SAQ exists, but its lookup now reports no more files, which counts as free; the search from K
  // runs on to it.
  tree.host.Fail(HostOp::kFindFirst, dos_error::kNoMoreFiles, "0000FFFF.SAQ");
  EXPECT_EQ(Free("0000FFFF.SAK"), "0000FFFF.SAQ");
}

TEST_F(ArcmailTest, ANameThatCouldNotBeLookedForIsNeverFree) {
  // The move would replace a bundle standing under that name.
  Take("0000FFFF.MO0");
  // MO0 is the first name looked up and MO1 the second, asked for only because MO0 is taken; an
  // error at either ends the search without a name.
  for (const char* failing : {"0000FFFF.MO0", "0000FFFF.MO1"}) {
    SCOPED_TRACE(failing);
    tree.host.Fail(HostOp::kFindFirst, dos_error::kGeneralFailure, failing);
    EXPECT_EQ(Free("0000FFFF.MO0"), "");
    tree.host.ClearFailures();
  }
}

TEST_F(ArcmailTest, FreeNameDebugLine) {
  ctx->settings.DEBUG = true;
  Free("0000FFFF.MO0");
  EXPECT_EQ(tree.LogText(), "Checking for exist arcmail extention\r\n");
}

TEST_F(ArcmailTest, RepackFlagsForNodesAndPoints) {
  ctx->settings.DEBUG = true;
  EXPECT_TRUE(CreateRepackFlag(*ctx, {9, 100, 10, 0}));
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\PACKETS\\0903400A.que"));
  EXPECT_EQ(tree.Read("C:\\FIDO\\PACKETS\\0903400A.que"), "");
  EXPECT_EQ(tree.LogText(), "Create repack flag\r\n");

  // The POINTS directory is not made, and a flag it has no place for is no failure.
  EXPECT_TRUE(CreateRepackFlag(*ctx, {9, 100, 10, 5}));
  EXPECT_EQ(tree.List(kPackets), std::vector<std::string>{"0903400A.que"});
  tree.MakeDir("C:\\FIDO\\PACKETS\\POINTS.009\\");
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "POINTS.009");
  EXPECT_FALSE(CreateRepackFlag(*ctx, {9, 100, 10, 5}));
  EXPECT_TRUE(CreateRepackFlag(*ctx, {9, 100, 10, 5}));
  EXPECT_EQ(tree.List("C:\\FIDO\\PACKETS\\POINTS.009\\"), std::vector<std::string>{"03400A05.que"});

  // The extension holds the first number in three hex digits: 250 is 15 * 16 + 10, hence 0FA.
  tree.MakeDir("C:\\FIDO\\PACKETS\\POINTS.0FA\\");
  CreateRepackFlag(*ctx, {250, 1, 1, 1});
  EXPECT_EQ(tree.List("C:\\FIDO\\PACKETS\\POINTS.0FA\\").size(), 1u);
}

TEST_F(ArcmailTest, ExistingRepackFlagKeepsItsContents) {
  // The planted extension is in capitals while a new flag gets .que; the existing file must still
  // be found, not joined by a second.
  tree.Write("C:\\FIDO\\PACKETS\\0903400A.QUE", "packer notes");
  CreateRepackFlag(*ctx, {9, 100, 10, 0});
  EXPECT_EQ(tree.Read("C:\\FIDO\\PACKETS\\0903400A.QUE"), "packer notes");
  EXPECT_EQ(tree.List(kPackets), std::vector<std::string>{"0903400A.QUE"});
}

}  // namespace
}  // namespace zelt
