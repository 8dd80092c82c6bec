#include "scan/takeover_record.h"

#include <gtest/gtest.h>

#include "fido/day_number.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "store/attach_base.h"
#include "store/takeover_file.h"

namespace zelt {
namespace {

const FidoAddress kNode{2, 5020, 1, 0};
const std::string kBox = std::string(kBoxes) + "024SS001.00";
const std::string kBundle = kBox + "\\ZELT\\0000FFFF.MO0";
const std::string kList = kBox + "\\tobesent.$$$";

// What a run leaves that noted the move of C:\FIDO\OUT\0000FFFF.MO0 for 1.MSG, moved the
// bundle and was stopped.
void LeaveStoppedTakeover(NodeTree& tree) {
  auto ctx = tree.Context();
  Takeover head;
  head.message = std::string(kNetmail) + "1.MSG";
  head.box = kBox;
  head.base = std::string(kBase) + "024SS001.00";
  head.arcmail = true;
  head.dest = kNode;
  head.names = "C:\\FIDO\\OUT\\0000FFFF.MO0";
  // Neither Finished nor Stopped is called: the destructor closes the handle but leaves 1.ZMV in
  // TMP, just as a stopped run would.
  TakeoverRecord record(*ctx, head);
  ASSERT_TRUE(record.Note({true, head.names, kBundle, "^" + kBundle, true}));
  // The source is never created here. With the source gone and the target there, StateOf takes the
  // move for done.
  tree.Write(kBundle, "bundle");
}

TEST(TakeoverRecordTest, ABundleLeftInItsBoxIsListedOnceTheNodeIsFree) {
  NodeTree tree;
  tree.WriteConfig("NOBUSY\r\nROBOT ~Packer\r\n");
  WriteMessage(tree, "1.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFF.MO0", kNode), "Hi\r");
  LeaveStoppedTakeover(tree);
  // While the station can't be locked, FinishRecord skips the takeover and reports the record as
  // still needed, so nothing may change in the first run.
  tree.Write(std::string(kFlags) + "993B4DFF.BSY", "");  // the mailer is working with it

  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_TRUE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_TRUE(tree.Exists(std::string(kTmp) + "1.ZMV"));
  EXPECT_FALSE(tree.Exists(kList));

  tree.host.Delete(std::string(kFlags) + "993B4DFF.BSY");
  // One step done for one name in the subject: FinishTakeover goes on to finish the message itself
  // instead of leaving it to the scan.
  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_FALSE(tree.Exists(std::string(kTmp) + "1.ZMV"));
  EXPECT_EQ(tree.Read(kList),
            "^C:\\FIDO\\BOXES\\024SS001.00\\58ZELT58.PKT\r\n"
            "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\0000FFFF.MO0\r\n");
  // One record: the next test expects 320 bytes for two bundles. The packet is listed but adds no
  // record.
  EXPECT_EQ(tree.Read(std::string(kBase) + "024SS001.00").size(), 160u);
  EXPECT_NE(tree.Read(kBox + "\\58zelt58.pkt").find("Hi\r"), std::string::npos);
}

TEST(TakeoverRecordTest, ANewMessageUnderTheNumberIsTakenOverForItself) {
  NodeTree tree;
  tree.WriteConfig("NOBUSY\r\nROBOT ~Packer\r\n");
  LeaveStoppedTakeover(tree);
  // The old message went meanwhile, and the tosser gave its number to a new one.
  tree.Write("C:\\FIDO\\OUT\\0000FFFE.MO0", "other");
  // The subject no longer matches the names in the note, so FinishTakeover lists the old bundle
  // and lets the note go. A record for this message would need the same name, 1.ZMV, and is
  // created only where none exists.
  WriteMessage(tree, "1.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFE.MO0", kNode));

  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  // The old bundle stands first because leftover records are settled at the start of the scan.
  EXPECT_EQ(tree.Read(kList),
            "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\0000FFFF.MO0\r\n"
            "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\0000FFFE.MO0\r\n");
  EXPECT_EQ(tree.Read(kBox + "\\ZELT\\0000FFFE.MO0"), "other");
  EXPECT_EQ(tree.Read(std::string(kBase) + "024SS001.00").size(), 320u);
}

// A point's repack flag has no place while its POINTS directory is missing; the note goes all
// the same, or every later scan would find it and re-date the point's attaches.
TEST(TakeoverRecordTest, APointsFinishedTakeoverLeavesNoNote) {
  NodeTree tree;
  tree.WriteConfig("ROBOT ~Packer\r\n");
  const FidoAddress point{2, 5020, 1, 3};
  const std::string pointBox = std::string(kBoxes) + "024SS001.03";
  const std::string bundle = pointBox + "\\ZELT\\0000FFFF.MO0";
  tree.Write("C:\\FIDO\\OUT\\0000FFFF.MO0", "bundle");
  // The TOPT control line carries the point number of the destination.
  WriteMessage(tree, "1.MSG", AttachHeader("Packer", "C:\\FIDO\\OUT\\0000FFFF.MO0", point),
               kMark + "TOPT 3\rHi\r");

  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_FALSE(tree.Exists(std::string(kNetmail) + "1.MSG"));
  EXPECT_EQ(tree.Read(bundle), "bundle");
  EXPECT_TRUE(tree.List(kTmp).empty());
  // Zone 2 printed as %03X gives 002. CreateRepackFlag counts the missing directory as success for
  // a point and does not make it.
  EXPECT_FALSE(tree.Exists(std::string(kPackets) + "POINTS.002"));

  ASSERT_EQ(tree.Run({"-SCAN"}), 0);
  EXPECT_EQ(Occurrences(tree.LogText(), "Can't finish"), 0u) << tree.LogText();
}

// A note whose takeover had got further than it says: its attach is listed and recorded, and
// maybe sent since. The note goes and leaves that attach as it stands.
TEST(TakeoverRecordTest, ANoteNeverTouchesAnAttachTheBaseHolds) {
  struct Case {
    const char* what;
    bool listed;        // still waiting, or the mailer has sent it
    bool reusedNumber;  // the tosser gave 1.MSG to a new message
  } cases[] = {
      {"waiting, message gone", true, false},
      {"sent, message gone", false, false},
      {"waiting, number reused", true, true},
      {"sent, number reused", false, true},
  };
  const std::string base = std::string(kBase) + "024SS001.00";
  // An old date, so a record made anew by the scan would differ from the bytes compared below.
  const int32_t tenDaysAgo = DayNumber(12, 12, 2026);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeTree tree;
    tree.WriteConfig("NOBUSY\r\nROBOT ~Packer\r\n");
    LeaveStoppedTakeover(tree);
    AttachRecord record;
    record.attachDate = tenDaysAgo;
    record.kind = 1;
    // Must equal the entry of the noted step: ListAndRecord looks it up in the base and, finding
    // it, neither lists nor records again.
    record.SetEntry("^" + kBundle);
    const AttachRecordBytes bytes = EncodeAttachRecord(record);
    const std::string recorded(bytes.begin(), bytes.end());
    tree.Write(base, recorded);
    // The list for the sent case holds an unrelated entry, so a bundle wrongly listed again would
    // show as an added line.
    const std::string list =
        c.listed ? "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\0000FFFF.MO0\r\n" : "C:\\OTHER.ZIP\r\n";
    tree.Write(kList, list);
    if (c.reusedNumber) {
      // Subject and destination both differ from the note, so this message must not be finished in
      // place of the old one.
      tree.Write(std::string(kNetmail) + "1.MSG",
                 MessageBytes(NetmailHeader("Ivan", "Sysop", "Hello", {2, 5020, 7, 0}, kOurNode, 0),
                              "Not an attach\r"));
    }

    ASSERT_EQ(tree.Run({"-SCAN"}), 0);
    EXPECT_EQ(tree.Read(base), recorded);
    EXPECT_EQ(tree.Read(kList), list);
    EXPECT_EQ(tree.Read(kBundle), "bundle");
    EXPECT_FALSE(tree.Exists(std::string(kTmp) + "1.ZMV"));
    // With the number reused, the plain message must outlive the note.
    EXPECT_EQ(tree.Exists(std::string(kNetmail) + "1.MSG"), c.reusedNumber);
  }
}

}  // namespace
}  // namespace zelt
