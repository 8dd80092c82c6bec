#include "config/node_table.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "node_tree.h"

namespace zelt {
namespace {

TEST(NodeTableTest, ParseNodeLineFields) {
  NodeTree tree;
  tree.WriteConfig("NODE 2:5020/1 -F10 -A3 -S500 -ONE C:\\BOXES\\SPECIAL\r\n");
  auto ctx = tree.Context();
  // Refers into the settings of ctx, so ctx has to live as long as row is used.
  const NodeParams& row = ctx->settings.NODE.rows[0];
  EXPECT_EQ(row.address, (FidoAddress{2, 5020, 1, 0}));
  EXPECT_EQ(row.keepFiles, 10);
  EXPECT_EQ(row.keepArc, 3);
  EXPECT_EQ(row.arcSize, 500);
  EXPECT_EQ(row.messageMode, 1);
  EXPECT_EQ(row.mFlag, 0);
  // The config gives the directory without a final backslash; parsing adds it.
  EXPECT_EQ(row.nodeDirectory, "C:\\BOXES\\SPECIAL\\");
  EXPECT_EQ(NodeLookup(ctx->settings, kLookupMessageMode, row.address), 1);
  EXPECT_EQ(NodeLookup(ctx->settings, kLookupKeepFiles, row.address), 10);
  // The next row is still free, so the line took just one.
  EXPECT_EQ(ctx->settings.NODE.rows[1].address.zone, 0);
}

TEST(NodeTableTest, OddWords) {
  struct Case {
    const char* value;
    NodeParams expected;
  };
  // Builds the expected row. The address is fixed because every case starts with node 1.
  auto params = [](int16_t keepFiles, int16_t keepArc, int16_t arcSize, int16_t mFlag, int16_t mode,
                   const char* dir) {
    NodeParams p;
    p.address = {2, 5020, 1, 0};
    p.keepFiles = keepFiles;
    p.keepArc = keepArc;
    p.arcSize = arcSize;
    p.mFlag = mFlag;
    p.messageMode = mode;
    p.nodeDirectory = dir;
    return p;
  };
  // "-S" without digits reads as 0 and "-F9X" as 9. "-MANY" counts as -M, while -Z9, the lone
  // dash, -NOX and -ONEX leave the row alone. Of two mode words or two directories the later wins,
  // and signs are read: "-F-2" gives -2 and "-S+7" gives 7.
  const Case cases[] = {
      // A keep time without a digit stops the configuration instead (see the settings).
      {"1 -S -F9X -A0", params(9, 0, 0, 0, 0, "")},
      {"1 -MANY -Z9 - -NOX -ONEX", params(-1, -1, -1, 1, 0, "")},
      {"1 -ALWAYS -NO", params(-1, -1, -1, 0, 0, "")},
      {"1 -NO -ALWAYS -F-2 -S+7", params(-2, -1, 7, 0, 2, "")},
      {"1 D:\\FIRST D:\\SECOND\\ -F5", params(5, -1, -1, 0, 0, "D:\\SECOND\\")},
  };
  for (const Case& c : cases) {
    // A new tree for each case keeps rows and files of one case out of the next.
    NodeTree tree;
    tree.WriteConfig(std::string("NODE ") + c.value + "\r\n");
    auto ctx = tree.Context();
    const NodeParams& row = ctx->settings.NODE.rows[0];
    EXPECT_EQ(row.address, c.expected.address) << c.value;
    EXPECT_EQ(row.keepFiles, c.expected.keepFiles) << c.value;
    EXPECT_EQ(row.keepArc, c.expected.keepArc) << c.value;
    EXPECT_EQ(row.arcSize, c.expected.arcSize) << c.value;
    EXPECT_EQ(row.mFlag, c.expected.mFlag) << c.value;
    EXPECT_EQ(row.messageMode, c.expected.messageMode) << c.value;
    EXPECT_EQ(row.nodeDirectory, c.expected.nodeDirectory) << c.value;
  }
}

TEST(NodeTableTest, Lookups) {
  NodeTree tree;
  // The defaults differ from the values on the NODE lines, so each result shows where it came
  // from: 10 is the row's -F10, 7 is KEEP_FILES. The second NODE line takes its zone from the main
  // address, and the third takes a row although -X is unknown.
  tree.WriteConfig(
      "KEEP_FILES 7\r\nKEEP_ARC 5\r\nARC_SIZE 300\r\nMESSAGE ALWAYS\r\n"
      "NODE 2:5020/1 -F10 -A3 -S500 -ONE C:\\BOXES\\SPECIAL\r\n"
      "NODE 5020/2 -M\r\n"
      "NODE 1:5020/3 -X\r\n"
      "NODE 4\r\n");
  auto ctx = tree.Context();
  struct Case {
    int kind;
    FidoAddress address;
    int32_t expected;
  };
  const FidoAddress one{2, 5020, 1, 0}, two{2, 5020, 2, 0}, three{1, 5020, 3, 0};
  const FidoAddress none{2, 5020, 99, 0}, onePoint{2, 5020, 1, 5}, four{2, 5020, 4, 0};
  // The point 2:5020/1.5 does not find the row of its node. The last two kinds lie outside the
  // enum and give 0, with or without a row.
  const Case cases[] = {
      {kLookupRow, one, 0},
      {kLookupRow, two, 1},
      {kLookupRow, three, 2},
      {kLookupRow, none, -1},
      {kLookupRow, onePoint, -1},
      {kLookupRow, four, -1},
      {kLookupRow, {2, 5020, 3, 0}, -1},  // the zone always counts here
      {kLookupKeepFiles, one, 10},
      {kLookupKeepFiles, two, 7},
      {kLookupKeepFiles, none, 7},
      {kLookupKeepArc, one, 3},
      {kLookupKeepArc, two, 5},
      {kLookupKeepArc, none, 5},
      {kLookupMFlag, one, 0},
      {kLookupMFlag, two, 1},
      {kLookupMFlag, none, -1},
      {kLookupArcSize, one, 500},
      {kLookupArcSize, two, 300},
      {kLookupArcSize, none, 300},
      {kLookupMessageMode, one, 1},
      {kLookupMessageMode, two, 0},  // a row without a word: 0
      {kLookupMessageMode, none, 2},
      {6, one, 0},
      {-1, none, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NodeLookup(ctx->settings, c.kind, c.address), c.expected)
        << "kind " << c.kind << " of " << FormatAddress(c.address, true);
  }
  EXPECT_EQ(ctx->settings.NODE.rows[3].address.zone, 0);  // NODE 4 alone adds no row
  // Neither the unknown -X nor the NODE line without options leaves text in the log.
  EXPECT_EQ(tree.Read(kLogFile), "");
}

TEST(NodeTableTest, RobotPasswords) {
  NodeTree tree;
  tree.WriteConfig(
      "NODE 2:5020/1 -Psecret -F3\r\n"
      "NODE 2:5020/1.5 -PFIRST -F2 -Psecond D:\\BOX\r\n"
      "NODE 2:5020/2 -F1\r\n"
      "NODE 2:5020/3 -P\r\n");
  auto ctx = tree.Context();
  struct Case {
    FidoAddress address;
    std::string password;
  } cases[] = {
      {{2, 5020, 1, 0}, "SECRET"},
      {{2, 5020, 1, 5}, "SECOND"},  // the point's own row, the later
                                    // word
      {{2, 5020, 1, 6}, ""},        // a point without a row has none of its node's
      {{2, 5020, 2, 0}, ""},
      {{2, 5020, 3, 0}, ""},
      {{2, 5020, 9, 0}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NodePassword(ctx->settings, c.address), c.password) << FormatAddress(c.address, true);
  }
  // The other options of a line with a password are read as before.
  EXPECT_EQ(NodeLookup(ctx->settings, kLookupKeepFiles, {2, 5020, 1, 0}), 3);
  EXPECT_EQ(NodeLookup(ctx->settings, kLookupKeepFiles, {2, 5020, 1, 5}), 2);
  EXPECT_EQ(ctx->settings.NODE.rows[1].nodeDirectory, "D:\\BOX\\");

  EXPECT_EQ(NodeLinePassword("2:5020/1 -PFIRST -F2 -PSECOND"), "SECOND");
  EXPECT_EQ(NodeLinePassword("2:5020/1 -F2 C:\\-PNOT"), "");
  EXPECT_EQ(NodeLinePassword("-PALONE"), "");
  EXPECT_EQ(NodeLineHidden("2:5020/1 -PAB -F2 -P -PLONGPASS C:\\X"),
            "2:5020/1 -P******** -F2 -P******** -P******** C:\\X");
}

TEST(NodeTableTest, PacketPasswords) {
  NodeTree tree;
  tree.WriteConfig(
      "NODE 2:5020/1 -Ksecret -Pother -F3\r\n"
      "NODE 2:5020/1.5 -KFIRST -k2ND D:\\BOX\r\n"
      "NODE 2:5020/2 -F1\r\n"
      "NODE 2:5020/3 -K\r\n");
  auto ctx = tree.Context();
  struct Case {
    FidoAddress address;
    std::string packet;
    std::string robot;
  } cases[] = {
      {{2, 5020, 1, 0}, "SECRET", "OTHER"},  // each option its own password
      {{2, 5020, 1, 5}, "2ND", ""},          // the later word, in either case
      {{2, 5020, 1, 6}, "", ""},             // a point without a row has none of its node's
      {{2, 5020, 2, 0}, "", ""},
      {{2, 5020, 3, 0}, "", ""},
      {{2, 5020, 9, 0}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatAddress(c.address, true));
    EXPECT_EQ(PacketPassword(ctx->settings, c.address), c.packet);
    EXPECT_EQ(NodePassword(ctx->settings, c.address), c.robot);
  }
  EXPECT_EQ(NodeLookup(ctx->settings, kLookupKeepFiles, {2, 5020, 1, 0}), 3);
  EXPECT_EQ(ctx->settings.NODE.rows[1].nodeDirectory, "D:\\BOX\\");
  EXPECT_EQ(tree.Read(kLogFile), "");  // -K is no unknown option, and no word of it is shown

  EXPECT_EQ(NodeLinePacketPassword("2:5020/1 -KFIRST -PX -KSECOND"), "SECOND");
  EXPECT_EQ(NodeLinePacketPassword("2:5020/1 -PKEY C:\\-KNOT"), "");
  EXPECT_EQ(NodeLineHidden("2:5020/1 -KAB -F2 -k -Plong\t-kLONGPASS C:\\X"),
            "2:5020/1 -K******** -F2 -K******** -P********\t-K******** C:\\X");
}

TEST(NodeTableTest, TheHundredFirstNodeLineIsIgnored) {
  NodeTree tree;
  std::string lines;
  for (int i = 1; i <= 101; ++i)
    lines += "NODE " + std::to_string(i) + " -F" + std::to_string(i) + "\r\n";
  tree.WriteConfig(lines);
  auto ctx = tree.Context();
  EXPECT_EQ(NodeLookup(ctx->settings, kLookupRow, {2, 5020, 100, 0}), 99);
  EXPECT_EQ(NodeLookup(ctx->settings, kLookupKeepFiles, {2, 5020, 100, 0}), 100);
  EXPECT_EQ(NodeLookup(ctx->settings, kLookupRow, {2, 5020, 101, 0}), -1);
  EXPECT_EQ(NodeLookup(ctx->settings, kLookupKeepFiles, {2, 5020, 101, 0}), 0);
}

TEST(NodeTableTest, AddressInList) {
  NodeTree tree;
  // ".5" builds on the entry before it and stands for 2:5020/1.5.
  tree.WriteConfig("AKA 2:5020/1 .5 1:100/7\r\n");
  auto plain = tree.Context();
  const AddressList& aka = plain->settings.AKA;
  EXPECT_TRUE(AddressInList(plain->settings, {2, 5020, 1, 0}, aka));
  EXPECT_TRUE(AddressInList(plain->settings, {2, 5020, 1, 5}, aka));
  EXPECT_FALSE(AddressInList(plain->settings, {1, 5020, 1, 0}, aka));
  EXPECT_FALSE(AddressInList(plain->settings, {2, 5020, 1, 6}, aka));
  EXPECT_FALSE(AddressInList(plain->settings, {0, 0, 0, 0}, aka));  // free entries match nothing

  tree.WriteConfig("AKA 2:5020/1 .5\r\nNOZONE\r\n");
  auto nozone = tree.Context();
  // Under NOZONE zones 1 and 7 both match entries of zone 2, but net, node and point still have to
  // agree.
  EXPECT_TRUE(AddressInList(nozone->settings, {1, 5020, 1, 0}, nozone->settings.AKA));
  EXPECT_TRUE(AddressInList(nozone->settings, {7, 5020, 1, 5}, nozone->settings.AKA));
  EXPECT_FALSE(AddressInList(nozone->settings, {1, 5020, 2, 0}, nozone->settings.AKA));

  // A full list has no free entry to end it.
  tree.WriteConfig("AKA 1 2 3 4 5 6 7 8 9 10 11\r\nEXCLUDE ALL\r\n");
  auto full = tree.Context();
  // Ten of the eleven addresses fit the list: node 10 is found and node 11 is not.
  EXPECT_TRUE(AddressInList(full->settings, {2, 5020, 10, 0}, full->settings.AKA));
  EXPECT_FALSE(AddressInList(full->settings, {2, 5020, 11, 0}, full->settings.AKA));
  // ALL is stored as one special first entry, so even an address unlike any in the config matches.
  EXPECT_TRUE(AddressInList(full->settings, {9, 9, 9, 9}, full->settings.EXCLUDE));
  // A list without entries must answer before its first entry is looked at.
  EXPECT_FALSE(AddressInList(full->settings, {2, 5020, 1, 0}, AddressList(0)));
}

TEST(NodeTableTest, IsOwnAddress) {
  NodeTree tree;
  tree.WriteConfig("AKA 2:5020/60\r\n");
  auto ctx = tree.Context();
  // Node 52 is not among the AKAs, so this match comes from the main address.
  EXPECT_TRUE(IsOwnAddress(ctx->settings, {2, 5020, 52, 0}));
  // Neither a point of the main address nor the same numbers in another zone count as own.
  EXPECT_FALSE(IsOwnAddress(ctx->settings, {2, 5020, 52, 1}));
  EXPECT_FALSE(IsOwnAddress(ctx->settings, {1, 5020, 52, 0}));
  EXPECT_TRUE(IsOwnAddress(ctx->settings, {2, 5020, 60, 0}));
  EXPECT_FALSE(IsOwnAddress(ctx->settings, {2, 5020, 61, 0}));
}

}  // namespace
}  // namespace zelt
