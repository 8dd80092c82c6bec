#include "fido/takeover_note.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(TakeoverNoteTest, ACutNoteKeepsOnlyItsWholeLines) {
  Takeover t;
  t.message = "C:\\FIDO\\NETMAIL\\12.MSG";
  t.box = "C:\\FIDO\\BOXES\\024SS001.00";
  t.base = "C:\\FIDO\\BASE\\024SS001.00";
  t.arcmail = true;
  t.dest = {2, 5020, 1, 7};
  t.names = "C:\\OUT\\A.MO0 C:\\OUT\\B.MO0";
  t.steps = {{true, "C:\\OUT\\A.MO0", "C:\\B\\ZELT\\A.MO1", "^C:\\B\\ZELT\\A.MO1", true},
             {false, "D:\\B.MO0", "C:\\B\\ZELT\\B.MO0", "^C:\\B\\ZELT\\B.MO0", false}};
  const std::string bytes = EncodeTakeover(t);
  const size_t head = bytes.find("\r\n") + 2;
  const size_t first = bytes.find("\r\n", head) + 2;

  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::vector<Takeover> all = DecodeTakeovers(bytes.substr(0, cut));
    const bool whole = !all.empty();
    ASSERT_EQ(whole, cut >= head);
    if (!whole) continue;
    ASSERT_EQ(all.size(), 1u);
    const Takeover& back = all.front();
    EXPECT_EQ(back.message, t.message);
    EXPECT_EQ(back.box, t.box);
    EXPECT_EQ(back.base, t.base);
    EXPECT_FALSE(back.ownBox);
    EXPECT_TRUE(back.arcmail);
    EXPECT_EQ(back.dest, t.dest);
    EXPECT_EQ(back.names, t.names);
    const size_t steps = cut == bytes.size() ? 2 : cut >= first ? 1 : 0;
    ASSERT_EQ(back.steps.size(), steps);
    for (size_t i = 0; i < steps; ++i) {
      EXPECT_EQ(back.steps[i].move, t.steps[i].move);
      EXPECT_EQ(back.steps[i].source, t.steps[i].source);
      EXPECT_EQ(back.steps[i].target, t.steps[i].target);
      EXPECT_EQ(back.steps[i].entry, t.steps[i].entry);
      EXPECT_EQ(back.steps[i].fresh, t.steps[i].fresh);
    }
  }
}

// A note as a stopped group leaves it, written out by hand: its packet mark, a head and a
// step, a step the plan did not foresee under its head once more, and a line cut short.
TEST(TakeoverNoteTest, AGroupsNoteReadsBackWithItsMarksAndAppendedSteps) {
  const std::string head =
      "T\tC:\\NM\\3.MSG\tC:\\B\\024SS001.00\tC:\\BASE\\024SS001.00\t0\t0\t2:5020/1.0\t"
      "C:\\PASS\\X.ZIP\r\n";
  const std::string planned = "M\tC:\\PASS\\X.ZIP\tC:\\NEW\\X.ZIP\tC:\\NEW\\X.ZIP\t1\r\n";
  const std::string appended = "C\tC:\\PASS\\X.ZIP\tC:\\NEW\\X.ZIP\tC:\\NEW\\X.ZIP\t0\r\n";
  const std::string mark = "P\tC:\\B\\024SS001.00\\58ZELT58.PKT\t1234\r\n";
  PacketMarks marks;
  const std::vector<Takeover> all =
      DecodeTakeovers(mark + head + planned + head + appended + "M\tC:\\A", &marks);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(marks, (PacketMarks{{"C:\\B\\024SS001.00\\58ZELT58.PKT", 1234}}));
  const Takeover& t = all.front();
  EXPECT_EQ(t.message, "C:\\NM\\3.MSG");
  EXPECT_EQ(t.dest, (FidoAddress{2, 5020, 1, 0}));
  EXPECT_EQ(t.names, "C:\\PASS\\X.ZIP");
  ASSERT_EQ(t.steps.size(), 2u);
  EXPECT_EQ(t.steps[0],
            (TakeoverStep{true, "C:\\PASS\\X.ZIP", "C:\\NEW\\X.ZIP", "C:\\NEW\\X.ZIP", true}));
  EXPECT_EQ(t.steps[1],
            (TakeoverStep{false, "C:\\PASS\\X.ZIP", "C:\\NEW\\X.ZIP", "C:\\NEW\\X.ZIP", false}));
  // Written again, the takeover gives the same lines; a packet whose name holds a tab is no
  // mark, and a name with a line end cannot be noted.
  EXPECT_EQ(EncodeTakeover(
                Takeover{t.message, t.box, t.base, false, false, t.dest, t.names, {t.steps[0]}}),
            head + planned);
  EXPECT_EQ(EncodePacketMarks({{"C:\\B\\58ZELT58.PKT", 1234}, {"C:\\B\t", 5}}),
            mark.substr(0, 2) + "C:\\B\\58ZELT58.PKT\t1234\r\n");
  EXPECT_TRUE(NotableHead(t));
  EXPECT_FALSE(NotableStep({true, "C:\\A\r\nM", "C:\\B", "C:\\B", true}));
}

}  // namespace
}  // namespace zelt
