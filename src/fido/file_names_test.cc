/*
 * Compares built names with literal strings, so a change in spelling, case or padding shows up at
 * once. The tests share no state and touch no disk; directories are passed both with and without
 * their trailing backslash to show that the result is the same. Box names are also read back
 * through ParseBoxFileName.
 */
#include "fido/file_names.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

// The CRC names are the worked examples of the mailer's flags: 2:5020/1 is 993B4DFF,
// 2:5020/1.5 is C6FD946B.
TEST(FileNamesTest, FlagsAndNotesBearTheStationsCrcName) {
  // The two differ only in the point, yet their names below differ entirely: the point goes into
  // the CRC.
  const FidoAddress node{2, 5020, 1, 0};
  const FidoAddress point{2, 5020, 1, 5};
  EXPECT_EQ(NodeListName(node), "993B4DFF.\x60KQ");
  // This name has six digits: the CRC is not padded to eight with zeros.
  EXPECT_EQ(NodeListName({2, 5020, 2, 0}), "321C45.\x60KQ");
  EXPECT_EQ(NodeListPath("C:\\FLAGS", point), "C:\\FLAGS\\C6FD946B.\x60KQ");
  EXPECT_EQ(StationFlagPath("C:\\FLAGS\\", node), "C:\\FLAGS\\993B4DFF.\x60ZL");
  EXPECT_EQ(StationFlagsMask("C:\\FLAGS\\", point, "???"), "C:\\FLAGS\\C6FD946B.???");
  EXPECT_EQ(FlagStem("993b4dff.bsy"), "993B4DFF");
  EXPECT_EQ(MoveNotePath("C:\\TMP", node), "C:\\TMP\\993B4DFF.ZMO");
  EXPECT_EQ(BusyFlagScratchPath(BusyFlagPath("C:\\FLAGS")), "C:\\FLAGS\\ZELTBSY.$$$");
}

// 2:5020/1 has the box 024SS001.00 (5020 = 4 x 1024 + 28 x 32 + 28); 2:5020/100.12 has
// 024SS034.0C.
TEST(FileNamesTest, BoxAndBaseNamesReadBack) {
  EXPECT_EQ(BoxFileName({2, 5020, 1, 0}, false), "024SS001.00");
  // Node 100 is 3 x 32 + 4, hence "034", and point 12 is "0C".
  EXPECT_EQ(BoxFileName({2, 5020, 100, 12}, true), "024SS034.0CH");
  struct Case {
    const char* name;
    bool box;
    FidoAddress address;
    bool hold;
  };
  // Lower case is accepted. Refused are a twelfth character other than "H", a missing extension,
  // and "W", which would stand for 32 where the base-32 digits end at "V" (31).
  const Case cases[] = {
      {"024SS001.00", true, {2, 5020, 1, 0}, false},
      {"024ss034.0ch", true, {2, 5020, 100, 12}, true},
      {"024SS001.00X", false, {}, false},
      {"024SS001", false, {}, false},
      {"024SW001.00", false, {}, false},
      {"passlist.zlt", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BoxFile> file = ParseBoxFileName(c.name);
    // ASSERT, not EXPECT: it ends the test here, as reading through an unset optional below would
    // be undefined.
    ASSERT_EQ(file.has_value(), c.box);
    if (!c.box) continue;
    EXPECT_EQ(file->address, c.address);
    EXPECT_EQ(file->hold, c.hold);
  }
}

TEST(FileNamesTest, ScratchNamesAreMadeFromTheirFile) {
  EXPECT_EQ(TakeoverRecordPath("C:\\TMP", "C:\\NETMAIL\\17.MSG"), "C:\\TMP\\17.ZMV");
  EXPECT_EQ(SpareTakeoverRecordPath("C:\\TMP\\", 3), "C:\\TMP\\ZG3.ZMV");
  EXPECT_EQ(PacketScratchPath("C:\\TMP", "D:\\OWN\\netmails.pkt"), "C:\\TMP\\netmails.pkt");
  EXPECT_EQ(CopyScratchPath("C:\\BOX\\VERYLONGNAME.ZIP", 'C'), "C:\\BOX\\VERYLONG.~ZC");
  EXPECT_EQ(CopyScratchPath("C:\\BOX\\.profile", 'E'), "C:\\BOX\\ZELTCOPY.~ZE");
}

// binkd's outbound: net and node in four lower-case hex digits each (5020 = 0x139c), a point
// in eight in its node's ".pnt" directory, another zone in three beside the main outbound.
TEST(FileNamesTest, FlowFilesAreNamedAsBinkdNamesThem) {
  struct Case {
    FidoAddress address;
    bool hold;
    const char* flow;
    const char* busy;
  };
  // The hold case differs from the first in its flow file but not in its busy mark. Node 52 is
  // 0x34, and -1 must give four digits, not eight.
  const Case cases[] = {
      {{2, 5020, 52, 0},
       false,
       "C:\\FIDO\\OUTBOUND\\139c0034.flo",
       "C:\\FIDO\\OUTBOUND\\139c0034.bsy"},
      {{2, 5020, 52, 0},
       true,
       "C:\\FIDO\\OUTBOUND\\139c0034.hlo",
       "C:\\FIDO\\OUTBOUND\\139c0034.bsy"},
      {{2, 5020, 52, 7},
       false,
       "C:\\FIDO\\OUTBOUND\\139c0034.pnt\\00000007.flo",
       "C:\\FIDO\\OUTBOUND\\139c0034.pnt\\00000007.bsy"},
      {{2, -1, -1, 0},
       false,
       "C:\\FIDO\\OUTBOUND\\ffffffff.flo",
       "C:\\FIDO\\OUTBOUND\\ffffffff.bsy"},
  };
  for (const Case& c : cases) {
    const std::string flow = FlowFilePath("C:\\FIDO\\OUTBOUND\\", c.address, c.hold);
    EXPECT_EQ(flow, c.flow);
    EXPECT_EQ(BusyMarkPath(flow), c.busy);
  }
  EXPECT_EQ(CallMarkPath("C:\\FIDO\\OUTBOUND\\139c0034.hlo"), "C:\\FIDO\\OUTBOUND\\139c0034.csy");
  // Zone 2 is the main zone; 1, 3 and 4095 lie beside it, named after it as it is spelled.
  EXPECT_EQ(ZoneOutboundPath("C:\\FIDO\\OUTBOUND\\", "outbound", 2, 2), "C:\\FIDO\\OUTBOUND\\");
  EXPECT_EQ(ZoneOutboundPath("C:\\FIDO\\OUTBOUND", "outbound", 0, 2), "C:\\FIDO\\OUTBOUND\\");
  EXPECT_EQ(ZoneOutboundPath("C:\\FIDO\\OUTBOUND\\", "outbound", 1, 2), "C:\\FIDO\\outbound.001\\");
  // The parent keeps its forward slashes, while the added end is a backslash.
  EXPECT_EQ(ZoneOutboundPath("/var/spool/ftn/out/", "out", 3, 2), "/var/spool/ftn/out.003\\");
  // 4095 is 0xfff, the highest zone that three digits hold.
  EXPECT_EQ(ZoneOutboundPath("C:\\OUT", "Out", 4095, 2), "C:\\Out.fff\\");
}

}  // namespace
}  // namespace zelt
