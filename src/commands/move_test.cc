/*
 * Runs the -MOVE command against a made-up node tree and checks what it leaves: files, letters in
 * the packets, attach dates, lists, log and console. A test fills the boxes, then bends that
 * state, arms a host failure or writes what a stopped run would leave, calls MoveAttaches or
 * MovePacket and compares. Much rests on the order of a box file's steps: it reaches the target,
 * its line leaves the list, the box's file is deleted and last its record's date becomes 0, so
 * that a second run can finish what the first began. Packets follow the attaches, guarded by the
 * note in TMP.
 */
#include "commands/move.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "base_files.h"
#include "commands/move_note.h"
#include "crashmail.h"
#include "fido/file_names.h"

namespace zelt {
namespace {

using namespace testing_base;

// Ends in a backslash so that Target() can put a name straight behind it; most tests hand the
// command the same directory without one.
const std::string kTarget = "C:\\TARGET\\";
// The leading "^" belongs to the list line and the record, not to the path: substr(1) gives the
// file's own path, and a file so marked leaves its box, where one without the mark is copied.
const std::string kOwnA = "^" + kNormalBox + "\\ZELT\\A.ZIP";
// The 47 characters are too many for a log line, which shows 42: "C:\", four dots and the last 35
// characters. The console shows the path whole.
const std::string kFileB = "C:\\FILES\\FILEECHO\\NODELIST\\AREA0001\\N5020\\B.TIC";  // 47
const std::string kOwnH = "^" + kHoldBox + "\\ZELT\\H.ZIP";
// The list spells the packet in capitals while SetUp writes the file as 58zelt58.pkt, so the tests
// also need the line to be matched to its packet without regard to case.
const std::string kNormalPacketLine = "^" + kNormalBox + "\\58ZELT58.PKT";
const std::string kHoldPacketLine = "^" + kHoldBox + "\\58ZELT58.PKT";

std::string Target(const std::string& name) {
  return kTarget + name;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class MoveTest : public ::testing::Test {
 protected:
  // A normal box with a moved and a copied attach, its letter packet and a notice packet; a
  // hold box with one moved attach and its letter packet.
  void SetUp() override {
    // The configuration has to be on the tree before Context() is called, and the context has to
    // be there before PacketWith, which takes it to build the packets below.
    tree.WriteConfig();
    ctx = tree.Context();
    tree.MakeDir(kTarget);
    tree.Write(kOwnA.substr(1), "file A");
    tree.Write(kFileB, "file B");
    tree.Write(kOwnH.substr(1), "file H");
    // The record in the middle has date 0 and names a file that is not on the tree. It has to stay
    // 0 and uncounted, so a full run reports 3 files (A, B and H) out of 4 records.
    tree.Write(kNormalBase,
               Record(kToday, kOwnA) + Record(0, "C:\\FILES\\FREE.ZIP") + Record(kToday, kFileB));
    tree.Write(kNormalList, ListOf({kNormalPacketLine, kOwnA, kFileB}));
    tree.Write(kNormalBox + "\\58zelt58.pkt", PacketWith(*ctx, tree, {"N1"}));
    // The notice packet has no line in the list, unlike the letter packet, and still has to leave
    // with the box.
    tree.Write(kNormalBox + "\\zeltkill.pkt", PacketWith(*ctx, tree, {"K1"}));
    tree.Write(kHoldBase, Record(kToday, kOwnH));
    tree.Write(kHoldList, ListOf({kHoldPacketLine, kOwnH}));
    tree.Write(kHoldBox + "\\58zelt58.pkt", PacketWith(*ctx, tree, {"H1"}));
  }

  void Move() { MoveAttaches(*ctx, kNode, "C:\\TARGET"); }

  // The attach dates in the order the records stand in the base: 0 for a record that is done,
  // kToday for one still waiting. Comparing the whole row also shows that no record was dropped or
  // shifted.
  std::vector<int32_t> Dates(const std::string& base) {
    std::vector<int32_t> dates;
    for (const AttachRecord& record : Records(tree.Read(base))) dates.push_back(record.attachDate);
    return dates;
  }

  NodeTree tree;
  // Declared after the tree, so it is destroyed before the tree it was made from.
  std::unique_ptr<RunContext> ctx;
};

TEST_F(MoveTest, EverythingMovedEmptiesTheBoxes) {
  Move();
  EXPECT_EQ(tree.Read(Target("A.ZIP")), "file A");
  EXPECT_FALSE(tree.Exists(kOwnA.substr(1)));  // "^": moved
  EXPECT_EQ(tree.Read(Target("B.TIC")), "file B");
  EXPECT_TRUE(tree.Exists(kFileB));  // copied
  EXPECT_EQ(tree.Read(Target("H.ZIP")), "file H");
  // The hold box's letters join the normal box's in one packet.
  EXPECT_EQ(PacketSubjects(tree.Read(Target("58zelt58.pkt"))),
            (std::vector<std::string>{"N1", "H1"}));
  EXPECT_EQ(PacketSubjects(tree.Read(Target("zeltkill.pkt"))), (std::vector<std::string>{"K1"}));

  // Finished records stay in the base with their dates set to 0; the base keeps its length.
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(Dates(kHoldBase), (std::vector<int32_t>{0}));
  // The list and both packets are gone, and the emptied ZELT directory stays in the normal box.
  // The hold box goes as a directory, too.
  EXPECT_EQ(tree.List(kNormalBox), (std::vector<std::string>{"ZELT"}));
  EXPECT_FALSE(tree.Exists(kHoldBox));
  EXPECT_EQ(ctx->counters.attachesKilled, 3);

  // Pins the order of the run: the normal box, the hold box under a heading of its own, one total
  // for both, then the netmail. The time is given as # signs, so the clock does not matter.
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Search attach base for 2:5020/1.0\r\n"
            "# ##:##:##  Processing follow files:\r\n"
            "# ##:##:##  " +
                kOwnA +
                "\r\n"
                "# ##:##:##  C:\\....EECHO\\NODELIST\\AREA0001\\N5020\\B.TIC\r\n"
                "# ##:##:##  Processing follow files:\r\n"
                "# ##:##:##  " +
                kOwnH +
                "\r\n"
                "# ##:##:##  Total moved 3 files\r\n"
                "# ##:##:##  Checking outbound netmail..\r\n");
  EXPECT_EQ(tree.host.console,
            "Search attach base for 2:5020/1.0\n"
            "Processing file " +
                kOwnA + "\nProcessing file " + kFileB + "\nProcessing file " + kOwnH + "\n");
}

// A file that is still listed is still waiting for the node, so its copy may not be left in the
// target when the line stays.
TEST_F(MoveTest, AnAttachWhoseLineCannotBeTakenOutGoesBack) {
  // Every rewrite of the normal list fails: both normal attaches stay whole.
  const std::string list = tree.Read(kNormalList);
  // The count of 100 lets the failure outlast the rewrites for both A and B; without a count it
  // would strike once and B would go through.
  tree.host.Fail(HostOp::kRename, dos_error::kAccessDenied, "024SS001.00\\tobesent", 0, 100);
  Move();
  EXPECT_EQ(tree.Read(kOwnA.substr(1)), "file A");
  EXPECT_FALSE(tree.Exists(Target("A.ZIP")));
  EXPECT_FALSE(tree.Exists(Target("B.TIC")));
  EXPECT_EQ(tree.Read(kNormalList), list);
  // The dates stay live, which makes the next run try both files again, and the live records in
  // turn keep the letter packet in its box.
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{kToday, 0, kToday}));
  EXPECT_TRUE(tree.Exists(kNormalBox + "\\58zelt58.pkt"));
  for (const std::string& entry : {kOwnA, kFileB}) {
    const std::string kept = "Can't remove " + entry + " from " + kNormalList + ", attach kept";
    EXPECT_TRUE(Has(tree.host.console, kept + "\n")) << tree.host.console;
    EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  " + kept + "\r\n"));
  }
  // The hold box was not touched by the failure.
  EXPECT_EQ(tree.Read(Target("H.ZIP")), "file H");
}

// A file missing from the box but present in the target has to be taken as moved, and a copy that
// is already there as copied. Neither may be reported as lost or as a name clash.
TEST_F(MoveTest, ARunStoppedAfterTheMovesIsFinishedByTheNext) {
  namespace fs = std::filesystem;
  // The earlier run moved A and copied B, then stopped before their lines and records.
  fs::rename(tree.HostPath(kOwnA.substr(1)), tree.HostPath(Target("A.ZIP")));
  tree.Write(Target("B.TIC"), "file B");
  Move();
  EXPECT_EQ(tree.Read(Target("A.ZIP")), "file A");
  EXPECT_EQ(tree.Read(Target("B.TIC")), "file B");
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(tree.List(kNormalBox), (std::vector<std::string>{"ZELT"}));
  EXPECT_FALSE(Has(tree.host.console, "not found"));
  EXPECT_FALSE(Has(tree.host.console, "not replaced"));
  // The two files that the stopped run had brought over count as well: A, B and H make 3.
  EXPECT_TRUE(Has(tree.LogText(), "Total moved 3 files"));
}

TEST_F(MoveTest, ARunStoppedWhileABoxFileLeftIsFinishedByTheNext) {
  // Where an earlier run stopped with A copied to the target: before or after its line went.
  for (bool lineOut : {false, true}) {
    SCOPED_TRACE(lineOut);
    // Rewrites the boxes, lists and bases for this pass but does not clear the target: in the
    // second pass it still holds B.TIC, H.ZIP and the packets that the first one handed over.
    SetUp();
    tree.Write(Target("A.ZIP"), "file A");
    // The line is gone while the record is still live. The record alone has to be enough to finish
    // the file, and the absent line is no error.
    if (lineOut) tree.Write(kNormalList, ListOf({kNormalPacketLine, kFileB}));
    Move();
    EXPECT_EQ(tree.Read(Target("A.ZIP")), "file A");
    EXPECT_FALSE(tree.Exists(kOwnA.substr(1)));
    EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(tree.List(kNormalBox), (std::vector<std::string>{"ZELT"}));
    EXPECT_FALSE(Has(tree.host.console, "not replaced"));
  }
}

TEST_F(MoveTest, ABoxFileThatCannotBeDeletedKeepsItsRecordForTheNextRun) {
  // Without a count the failure strikes once, so the second Move() below can delete the file with
  // no ClearFailures between.
  tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "ZELT\\A.ZIP");
  Move();
  // Copied and unlisted; the box's file and its live record wait for the next run.
  EXPECT_EQ(tree.Read(Target("A.ZIP")), "file A");
  EXPECT_EQ(tree.Read(kOwnA.substr(1)), "file A");
  // A's record has to stay live although its line is gone: it is what leads the next run back to
  // the file left in the box. B's record is done as usual.
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{kToday, 0, 0}));
  EXPECT_EQ(tree.Read(kNormalList), ListOf({kNormalPacketLine}));
  // One live record is enough to hold the letter packet back, and its line stays with it.
  EXPECT_TRUE(tree.Exists(kNormalBox + "\\58zelt58.pkt"));
  const std::string said = "Can't delete file " + kOwnA.substr(1) + "! Error 5";
  EXPECT_TRUE(Has(tree.host.console, said + "\n")) << tree.host.console;
  EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  " + said + "\r\n"));

  Move();
  EXPECT_FALSE(tree.Exists(kOwnA.substr(1)));
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(tree.List(kNormalBox), (std::vector<std::string>{"ZELT"}));
}

// The packet and its line go together or stay together, whichever of the two steps fails. A packet
// left in the box without its line would no longer be listed for the node.
TEST_F(MoveTest, APacketStaysListedWhileItIsInTheBox) {
  struct Case {
    const char* name;
    HostOp op;
    const char* path;
  } cases[] = {
      {"list not rewritten", HostOp::kRename, "024SS001.00\\tobesent"},
      {"list not read", HostOp::kRead, "024SS001.00\\tobesent"},
      {"packet not moved", HostOp::kRename, "024SS001.00\\58zelt58"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp does not clear the target, so the H1 packet of the case before would still be there
    // and this case's H1 would be joined to it, giving H1 twice.
    std::filesystem::remove_all(tree.HostPath(kTarget));
    SetUp();
    // Only the packets are left in the normal box.
    tree.Write(kNormalBase, Record(0, kOwnA) + Record(0, kFileB));
    // B's line stands here with a record that is already done, so the run has no attach to take
    // out and the whole list can be compared byte for byte at the end.
    const std::string list = ListOf({kNormalPacketLine, kFileB});
    tree.Write(kNormalList, list);
    // A failure armed for 100 strikes is still armed when the next case begins; it has to go
    // before that case sets its own.
    tree.host.ClearFailures();
    tree.host.Fail(c.op, dos_error::kAccessDenied, c.path, 0, 100);
    Move();
    EXPECT_EQ(PacketSubjects(tree.Read(kNormalBox + "\\58zelt58.pkt")),
              (std::vector<std::string>{"N1"}));
    // Only the hold box's letters reached the target.
    EXPECT_EQ(PacketSubjects(tree.Read(Target("58zelt58.pkt"))), (std::vector<std::string>{"H1"}));
    EXPECT_EQ(tree.Read(kNormalList), list);
  }
}

TEST_F(MoveTest, OneMissingFileKeepsPacketsAndLists) {
  std::remove(tree.HostPath(kOwnA.substr(1)).c_str());
  Move();
  EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  " + kOwnA + "\r\n# ##:##:##  File not found!\r\n"));
  EXPECT_TRUE(Has(tree.host.console, "Processing file " + kOwnA + "\nFile not found\n"));
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{kToday, 0, 0}));
  EXPECT_EQ(Dates(kHoldBase), (std::vector<int32_t>{0}));
  // B was handed over and its line is out, while the missing file keeps its line and its live
  // record. The packet's line stays because the packet does.
  EXPECT_EQ(tree.Read(kNormalList), ListOf({kNormalPacketLine, kOwnA}));
  EXPECT_EQ(tree.Read(kHoldList), ListOf({kHoldPacketLine}));
  EXPECT_TRUE(tree.Exists(kNormalBox + "\\58zelt58.pkt"));
  EXPECT_TRUE(tree.Exists(kNormalBox + "\\zeltkill.pkt"));
  // The hold base has no live record left, yet its packet stays: a waiting attach in one box holds
  // back the packets of both.
  EXPECT_TRUE(tree.Exists(kHoldBox + "\\58zelt58.pkt"));
  EXPECT_EQ(tree.List(kTarget), (std::vector<std::string>{"B.TIC", "H.ZIP"}));
  EXPECT_TRUE(Has(tree.LogText(), "Total moved 2 files"));
}

TEST_F(MoveTest, FileOfTheSameNameInTheTargetIsNeverReplaced) {
  namespace fs = std::filesystem;
  // Differs from "file A" in size too, 7 bytes against 6, so it cannot pass for the same file
  // already handed over.
  tree.Write(Target("A.ZIP"), "older A");
  // A file identical by date, time and size counts as already there.
  fs::copy_file(tree.HostPath(kFileB), tree.HostPath(Target("B.TIC")));
  // The copy got a time of its own; setting it back to the source's makes date, time and size
  // agree, and B's record can be finished without a clash.
  fs::last_write_time(tree.HostPath(Target("B.TIC")), fs::last_write_time(tree.HostPath(kFileB)));
  // The hold box holds another A.ZIP as well.
  const std::string holdA = "^" + kHoldBox + "\\ZELT\\A.ZIP";
  tree.Write(holdA.substr(1), "hold A");
  tree.Write(kHoldBase, Record(kToday, kOwnH) + Record(kToday, holdA));
  tree.Write(kHoldList, ListOf({kHoldPacketLine, kOwnH, holdA}));

  Move();
  EXPECT_EQ(tree.Read(Target("A.ZIP")), "older A");
  EXPECT_EQ(tree.Read(kOwnA.substr(1)), "file A");
  EXPECT_EQ(tree.Read(holdA.substr(1)), "hold A");
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{kToday, 0, 0}));
  // The clash stops that one attach, not its box: H, which stands before it, is done.
  EXPECT_EQ(Dates(kHoldBase), (std::vector<int32_t>{0, kToday}));
  EXPECT_EQ(tree.Read(kNormalList), ListOf({kNormalPacketLine, kOwnA}));
  EXPECT_EQ(tree.Read(kHoldList), ListOf({kHoldPacketLine, holdA}));
  EXPECT_TRUE(tree.Exists(kNormalBox + "\\58zelt58.pkt"));
  EXPECT_TRUE(Has(tree.host.console, "Target file C:\\TARGET\\A.ZIP exists - not replaced\n"));
  EXPECT_TRUE(
      Has(tree.LogText(), "# ##:##:##  Target file C:\\TARGET\\A.ZIP exists - not replaced!\r\n"));
}

TEST_F(MoveTest, SecondMoveIntoTheSameDirectoryJoinsThePackets) {
  const std::string letters = PacketWith(*ctx, tree, {"OLD1", "OLD2"});
  tree.Write(Target("58zelt58.pkt"), letters);
  tree.Write(Target("zeltkill.pkt"), PacketWith(*ctx, tree, {"OLDK"}));
  tree.Write(Target("netmails.pkt"), PacketWith(*ctx, tree, {"OLDN"}));
  tree.Write(std::string(kNetmail) + "1.MSG", MessageFile(kNode, "M1", 0, "Letter\r"));

  Move();
  const std::string joined = tree.Read(Target("58zelt58.pkt"));
  // The order is the target's old letters, then the normal box's, then the hold box's.
  EXPECT_EQ(PacketSubjects(joined), (std::vector<std::string>{"OLD1", "OLD2", "N1", "H1"}));
  // The joined packet keeps the header the target had; the headers of the box packets are dropped,
  // since a packet has one.
  EXPECT_EQ(joined.substr(0, kPacketHeaderSize), letters.substr(0, kPacketHeaderSize));
  EXPECT_EQ(PacketSubjects(tree.Read(Target("zeltkill.pkt"))),
            (std::vector<std::string>{"OLDK", "K1"}));
  EXPECT_EQ(PacketSubjects(tree.Read(Target("netmails.pkt"))),
            (std::vector<std::string>{"OLDN", "M1"}));
  EXPECT_FALSE(tree.Exists(kNormalBox + "\\58zelt58.pkt"));
  EXPECT_FALSE(tree.Exists(kHoldBox));

  // A real tosser takes the joined packet as one.
  if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
  crashmail::Peer peer("2:5020/1");
  std::vector<crashmail::TossedMessage> tossed = peer.TossPacket(joined);
  // OLD1, OLD2, N1 and H1: a marker or header left between the joined parts would make the count
  // fall short or the toss fail.
  EXPECT_EQ(tossed.size(), 4u) << peer.output;
}

TEST_F(MoveTest, OnlyWholeLettersAreJoined) {
  // The target was cut off inside its second letter; the box packet has bytes behind its end.
  const std::string old = PacketWith(*ctx, tree, {"OLD1", "OLD2"});
  // Of the 5 bytes cut, 2 are the packet's end marker and 3 belong to OLD2, which is therefore not
  // whole. The join has to go on behind OLD1 and drop the rest of OLD2.
  tree.Write(Target("58zelt58.pkt"), old.substr(0, old.size() - 5));
  const std::string source = kNormalBox + "\\58zelt58.pkt";
  tree.Write(source, PacketWith(*ctx, tree, {"S1"}) + "left over");
  EXPECT_TRUE(MovePacket(*ctx, source, kTarget, MoveNotePath(ctx->settings.TMP, kNode)));
  EXPECT_EQ(PacketSubjects(tree.Read(Target("58zelt58.pkt"))),
            (std::vector<std::string>{"OLD1", "S1"}));
  EXPECT_FALSE(tree.Exists(source));
}

TEST_F(MoveTest, PacketThatCannotBeJoinedStaysInItsBox) {
  const std::string letters = PacketWith(*ctx, tree, {"OLD1"});
  tree.Write(Target("58zelt58.pkt"), letters);
  const std::string source = kNormalBox + "\\58zelt58.pkt";
  const std::string before = tree.Read(source);
  // The joined packet is made in a work file and renamed over the target. Failing that rename
  // shows that the old packet is untouched until then, and the listing below that the work file
  // does not stay behind.
  tree.host.Fail(HostOp::kRename, dos_error::kAccessDenied, "58ZELT58.~ZJ");
  EXPECT_FALSE(MovePacket(*ctx, source, kTarget, MoveNotePath(ctx->settings.TMP, kNode)));
  EXPECT_EQ(tree.Read(source), before);
  EXPECT_EQ(tree.Read(Target("58zelt58.pkt")), letters);
  EXPECT_EQ(tree.List(kTarget), (std::vector<std::string>{"58zelt58.pkt"}));
  EXPECT_TRUE(Has(tree.host.console, "Can't join packet " + source));

  // An empty file in the target holds no letter: the packet takes its place.
  tree.host.ClearFailures();
  tree.Write(Target("58zelt58.pkt"), "");
  EXPECT_TRUE(MovePacket(*ctx, source, kTarget, MoveNotePath(ctx->settings.TMP, kNode)));
  // Equal byte for byte, header included: the packet was moved as it is and not joined to
  // anything.
  EXPECT_EQ(tree.Read(Target("58zelt58.pkt")), before);
  EXPECT_FALSE(tree.Exists(source));
}

TEST_F(MoveTest, APacketThatCouldNotBeLookedForIsNotWrittenOver) {
  const std::string letters = PacketWith(*ctx, tree, {"OLD1"});
  tree.Write(Target("58zelt58.pkt"), letters);
  const std::string source = kNormalBox + "\\58zelt58.pkt";
  const std::string before = tree.Read(source);
  // An error while looking is not the same as "not there". Taking it so for the target would put
  // the box's packet over OLD1; for the source, it would report a packet as gone that still waits.
  for (const std::string& unseen : {Target("58zelt58.pkt"), source}) {
    SCOPED_TRACE(unseen);
    tree.host.Fail(HostOp::kFindFirst, dos_error::kGeneralFailure, unseen);
    EXPECT_FALSE(MovePacket(*ctx, source, kTarget, MoveNotePath(ctx->settings.TMP, kNode)));
    EXPECT_EQ(tree.Read(Target("58zelt58.pkt")), letters);
    EXPECT_EQ(tree.Read(source), before);
    tree.host.ClearFailures();
  }
}

TEST(MoveSpaceTest, FreeSpaceIsComparedIn64Bits) {
  struct Case {
    // The limit is the free space plus 10000. For 0xFFFFFFF0 a 32-bit sum would wrap to 9984 and
    // for 0xFFFFFFFF to 9999, both under 20000, and the file would be refused. With no free space,
    // 10000 bytes just pass and 10001 do not.
    int64_t freeSpace;
    size_t size;
    bool moved;
  } cases[] = {
      {-1, 20000, true},          // unknown counts as 0xFFFFFFFF
      {0xFFFFFFF0, 20000, true},  // would wrap in 32 bits
      {0, 10000, true},           // up to 10000 bytes over the free space is still tried
      {0, 10001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeSpace);
    NodeTree tree;
    tree.WriteConfig();
    auto ctx = tree.Context();
    tree.MakeDir(kTarget);
    tree.Write("C:\\FILES\\BIG.ZIP", std::string(c.size, 'x'));
    // No list is written: a live record in the base is enough for the file to be handled.
    tree.Write(kNormalBase, Record(kToday, "C:\\FILES\\BIG.ZIP"));
    tree.host.freeSpace = c.freeSpace;
    MoveAttaches(*ctx, kNode, kTarget);
    EXPECT_EQ(tree.Exists(Target("BIG.ZIP")), c.moved);
    EXPECT_EQ(tree.LogText().find("# ##:##:##  No disk space!\r\n") != std::string::npos, !c.moved);
    EXPECT_EQ(tree.host.console.find("No enough space on disk\n") != std::string::npos, !c.moved);
  }
}

TEST_F(MoveTest, NothingMovesForABadTargetOrAnOnlineNode) {
  const std::string file = std::string(kTmp) + "FILE.TXT";
  tree.Write(file, "x");
  // A name that does not exist and a name that is a plain file are refused alike. The message
  // shows the target with the backslash the command put behind it.
  for (const std::string& target : {std::string("C:\\NOWHERE"), file}) {
    tree.host.console.clear();
    MoveAttaches(*ctx, kNode, target);
    EXPECT_EQ(tree.host.console, "Target directory " + target + "\\ not found!\n");
    EXPECT_TRUE(
        Has(tree.LogText(), "# ##:##:##  Target directory " + target + "\\ not found!\r\n"));
  }
  // The busy flag carries the node's hashed name; while it is there the node counts as online and
  // its boxes are left alone.
  tree.Write(std::string(kFlags) + AddressHashName(kNode) + ".BSY", "");
  tree.host.console.clear();
  Move();
  EXPECT_EQ(tree.host.console, "Station 2:5020/1.0 online - skipped!\nSystem online!\n");
  EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  System online!\r\n"));
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{kToday, 0, kToday}));
  EXPECT_TRUE(tree.List(kTarget).empty());
}

TEST_F(MoveTest, ListKeepsEntriesThatNeverReachedTheBase) {
  // EXTRA.ZIP has a line but no record. The run works from the records, so it can neither hand the
  // file over nor drop the line.
  tree.Write(kNormalList, ListOf({kNormalPacketLine, kOwnA, "C:\\FILES\\EXTRA.ZIP", kFileB}));
  std::remove(tree.HostPath(kHoldBase).c_str());
  Move();
  EXPECT_EQ(tree.Read(kNormalList), ListOf({"C:\\FILES\\EXTRA.ZIP"}));
  // The packet goes although the list still has an entry: what holds packets back is a live
  // record, not a line.
  EXPECT_FALSE(tree.Exists(kNormalBox + "\\58zelt58.pkt"));
  EXPECT_TRUE(Has(tree.host.console, "1 entries not in attach base stay in " + kNormalList + "\n"));
  // Without a hold base: its lines and no total; its packet still goes.
  EXPECT_TRUE(Has(tree.host.console, "Hold attach base not found.\n"));
  EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  Hold attach base not found.\r\n"));
  EXPECT_FALSE(Has(tree.LogText(), "Total moved"));
  // The hold attach has no record now: it keeps waiting in its box.
  EXPECT_EQ(tree.Read(kHoldList), ListOf({kOwnH}));
  EXPECT_TRUE(tree.Exists(kOwnH.substr(1)));
  EXPECT_EQ(PacketSubjects(tree.Read(Target("58zelt58.pkt"))),
            (std::vector<std::string>{"N1", "H1"}));
}

TEST_F(MoveTest, BaseFileThatCannotBeOpenedKeepsTheBox) {
  // With the base closed, the run cannot tell whether attaches still wait. It has to act as if
  // they did, so the list and the packets of both boxes stay.
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "BASE\\024SS001.00");
  Move();
  EXPECT_TRUE(Has(tree.host.console, "Can't open base file! Dos error: 5\n"));
  EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  Can't open base file! Dos error: 5\r\n"));
  EXPECT_EQ(tree.Read(kNormalList), ListOf({kNormalPacketLine, kOwnA, kFileB}));
  EXPECT_TRUE(tree.Exists(kNormalBox + "\\58zelt58.pkt"));
  EXPECT_TRUE(tree.Exists(kHoldBox + "\\58zelt58.pkt"));
}

// A node whose NODE line gives it a box of its own: the scan moved A there, listed the copied
// B and the hold attach H in that box's list, and put the letters' packet beside them; a
// notice waits in the filebox under FILEBOXES.
const std::string kSpecial = "C:\\FIDO\\SPECIAL\\";
const std::string kSpecialList = kSpecial + "tobesent.$$$";

// The tree is filled in place and the context is made from it, so the caller declares the tree
// first and keeps it for as long as the context.
std::unique_ptr<RunContext> OwnBoxNode(NodeTree& tree) {
  tree.WriteConfig("NODE 2:5020/1 C:\\FIDO\\SPECIAL\r\n");
  auto ctx = tree.Context();
  tree.MakeDir(kTarget);
  tree.Write(kSpecial + "A.ZIP", "file A");
  tree.Write(kFileB, "file B");
  tree.Write(kSpecial + "H.ZIP", "file H");
  tree.Write(kNormalBase, Record(kToday, "^" + kSpecial + "A.ZIP") + Record(kToday, kFileB));
  tree.Write(kHoldBase, Record(kToday, "^" + kSpecial + "H.ZIP"));
  // One list serves both kinds here: A has its record in the normal base and H in the hold base,
  // and each line has to be found in this same list.
  tree.Write(kSpecialList, ListOf({"^" + kSpecial + "A.ZIP", kFileB, "^" + kSpecial + "H.ZIP"}));
  tree.Write(kSpecial + "58zelt58.pkt", PacketWith(*ctx, tree, {"N1"}));
  tree.Write(kHoldBox + "\\zeltkill.pkt", PacketWith(*ctx, tree, {"K1"}));
  return ctx;
}

// The same as MoveTest::Dates, for the tests that build their tree without the fixture.
std::vector<int32_t> DatesOf(NodeTree& tree, const std::string& base) {
  std::vector<int32_t> dates;
  for (const AttachRecord& record : Records(tree.Read(base))) dates.push_back(record.attachDate);
  return dates;
}

TEST(MoveOwnBoxTest, TheOwnBoxsListAndPacketsGoWithItsAttaches) {
  NodeTree tree;
  auto ctx = OwnBoxNode(tree);
  MoveAttaches(*ctx, kNode, "C:\\TARGET");
  EXPECT_EQ(tree.List(kTarget),
            (std::vector<std::string>{"58zelt58.pkt", "A.ZIP", "B.TIC", "H.ZIP", "zeltkill.pkt"}));
  EXPECT_EQ(tree.Read(Target("A.ZIP")), "file A");
  EXPECT_EQ(PacketSubjects(tree.Read(Target("58zelt58.pkt"))), std::vector<std::string>{"N1"});
  EXPECT_EQ(tree.Read(kFileB), "file B");  // copied, not its own
  EXPECT_EQ(DatesOf(tree, kNormalBase), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(DatesOf(tree, kHoldBase), (std::vector<int32_t>{0}));
  // The own box is emptied, list and all, and stays the node's directory.
  EXPECT_FALSE(tree.Exists(kSpecialList));
  // Unlike the hold box under FILEBOXES, this directory is named in the configuration and has to
  // outlive its contents.
  EXPECT_TRUE(tree.Exists(kSpecial));
  EXPECT_TRUE(tree.List(kSpecial).empty());
  EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  Total moved 3 files\r\n"));
}

// If the target were not recognised as the box itself, a file could be copied onto itself and then
// deleted as the source, and a packet joined to itself. The spellings differ as text, so comparing
// the strings is not enough.
TEST(MoveOwnBoxTest, AMoveOntoTheOwnBoxByAnotherSpellingKeepsEveryFile) {
  struct Case {
    const char* what;
    std::string target;
  } cases[] = {
      {"another case", "c:\\fido\\special"},
      {"through its parent", "C:\\FIDO\\SPECIAL\\..\\SPECIAL\\"},
      {"through a link", "C:\\LINK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeTree tree;
    auto ctx = OwnBoxNode(tree);
    std::filesystem::create_directory_symlink(tree.HostPath(kSpecial), tree.HostPath("C:\\LINK"));
    MoveAttaches(*ctx, kNode, c.target);
    // Each file is already where it was to go: handed over as it stands, never deleted.
    EXPECT_EQ(tree.Read(kSpecial + "A.ZIP"), "file A");
    EXPECT_EQ(tree.Read(kSpecial + "H.ZIP"), "file H");
    // B comes from elsewhere, so it is a real copy into the box, and the notice packet below
    // really moves there from the hold box. The others are already in place.
    EXPECT_EQ(tree.Read(kSpecial + "B.TIC"), "file B");
    // N1 once: a packet joined to itself would hold it twice.
    EXPECT_EQ(PacketSubjects(tree.Read(kSpecial + "58zelt58.pkt")), std::vector<std::string>{"N1"});
    EXPECT_EQ(PacketSubjects(tree.Read(kSpecial + "zeltkill.pkt")), std::vector<std::string>{"K1"});
    EXPECT_EQ(DatesOf(tree, kNormalBase), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(DatesOf(tree, kHoldBase), (std::vector<int32_t>{0}));
    EXPECT_FALSE(tree.Exists(kSpecialList));
    EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  Total moved 3 files\r\n")) << tree.LogText();
    EXPECT_FALSE(Has(tree.host.console, "Can't")) << tree.host.console;
  }
}

TEST_F(MoveTest, AMoveIntoTheBoxesOwnWorkDirectoryKeepsItsFiles) {
  // The target is the directory where A already lies, spelled by way of its parent and in another
  // case. A has to stay where it is, while H still moves in from the hold box.
  MoveAttaches(*ctx, kNode, kNormalBox + "\\zelt\\..\\Zelt");
  EXPECT_EQ(tree.Read(kOwnA.substr(1)), "file A");
  EXPECT_EQ(tree.Read(kNormalBox + "\\ZELT\\H.ZIP"), "file H");
  EXPECT_FALSE(tree.Exists(kOwnH.substr(1)));
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(Dates(kHoldBase), (std::vector<int32_t>{0}));
  EXPECT_FALSE(tree.Exists(kNormalList));
  EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  Total moved 3 files\r\n"));
}

TEST_F(MoveTest, NetmailForTheNodeIsHandedOver) {
  tree.host.terminal = true;
  const std::string m = kNetmail;
  tree.Write("C:\\FILES\\N1.ZIP", "n1");
  tree.Write("C:\\FILES\\N2.ZIP", "n2");
  tree.Write("C:\\FILES\\K.ZIP", "k");
  tree.Write("C:\\OTHER\\N1.ZIP", "another n1");
  tree.Write("C:\\FILES\\Q.ZIP", "q");
  // One subject names two files. Both have to reach the target before the message may go.
  tree.Write(m + "1.MSG", MessageFile(kNode, "C:\\FILES\\N1.ZIP  C:\\FILES\\N2.ZIP",
                                      kAttrFileAttached, "Two files\r"));
  // The literal is split after \x01 because F is a hex digit and would be read as part of the
  // escape. "\x01PID" further down needs no split, as P is not one.
  tree.Write(m + "2.MSG", MessageFile(kNode, "C:\\FILES\\K.ZIP", kAttrFileAttached,
                                      "\x01"
                                      "FLAGS KFS\rMoved\r"));
  // The file does not exist, so the message stays, to be tried again by a later run.
  tree.Write(m + "3.MSG", MessageFile(kNode, "C:\\FILES\\GONE.ZIP", kAttrFileAttached, "Gone\r"));
  tree.Write(m + "4.MSG", MessageFile({2, 5020, 2, 0}, "Other node", 0, "Not ours\r"));
  tree.Write(m + "5.MSG", MessageFile(kNode, "Plain", 0, "Just a letter\r"));
  // Has the file name that 1.MSG brought to the target earlier in this run, from another directory
  // and with other contents. The first stays, and this message waits.
  tree.Write(m + "6.MSG", MessageFile(kNode, "C:\\OTHER\\N1.ZIP", kAttrFileAttached, "Clash\r"));
  // The text is no more than a control line and an empty line. The file goes and the message is
  // deleted, but no letter for it is put into netmails.pkt.
  tree.Write(m + "7.MSG",
             MessageFile(kNode, "C:\\FILES\\Q.ZIP", kAttrFileAttached, "\x01PID: X\r\r"));
  // Sent (FTS-0001 0x0008), as a tosser leaves what it exported: the downlink has them.
  tree.Write("C:\\FILES\\S.ZIP", "s");
  tree.Write(m + "8.MSG", MessageFile(kNode, "Sent letter", 0x0008, "Went out\r"));
  // KFS would have the file deleted once it is handed over; the Sent mark comes first, so S.ZIP is
  // neither copied nor deleted.
  tree.Write(m + "9.MSG", MessageFile(kNode, "C:\\FILES\\S.ZIP", kAttrFileAttached | 0x0008,
                                      "\x01"
                                      "FLAGS KFS\rSent attach\r"));
  // The tosser marks what it imported Sent too: from elsewhere, it is netmail in transit.
  tree.Write(m + "99.MSG",
             MessageBytes(NetmailHeader("Ivan", "Sysop", "Transit", {2, 5030, 7, 0}, kNode, 0x0008),
                          std::string("Passing through\r") + '\0'));

  Move();
  // Messages 1 to 9 and 99: those for another node and those that stay are counted too.
  EXPECT_EQ(ctx->counters.messagesTotal, 10);
  // What stays: a missing file (3), another node (4), a name clash (6), and two that were already
  // sent (8 and 9).
  EXPECT_EQ(tree.List(kNetmail),
            (std::vector<std::string>{"3.MSG", "4.MSG", "6.MSG", "8.MSG", "9.MSG"}));
  EXPECT_EQ(tree.Read("C:\\FILES\\S.ZIP"), "s");
  EXPECT_FALSE(tree.Exists(Target("S.ZIP")));
  EXPECT_EQ(tree.Read(Target("N1.ZIP")), "n1");
  EXPECT_EQ(tree.Read(Target("N2.ZIP")), "n2");
  EXPECT_TRUE(tree.Exists("C:\\FILES\\N1.ZIP"));  // copied without KFS
  EXPECT_EQ(tree.Read(Target("K.ZIP")), "k");
  EXPECT_FALSE(tree.Exists("C:\\FILES\\K.ZIP"));  // moved with KFS
  EXPECT_EQ(tree.Read(Target("Q.ZIP")), "q");
  EXPECT_EQ(PacketSubjects(tree.Read(Target("netmails.pkt"))),
            (std::vector<std::string>{"C:\\FILES\\N1.ZIP  C:\\FILES\\N2.ZIP", "C:\\FILES\\K.ZIP",
                                      "Plain", "Transit"}));
  const std::string log = tree.LogText();
  EXPECT_TRUE(Has(log,
                  "# ##:##:##  Checking outbound netmail..\r\n"
                  "# ##:##:##  Processing file C:\\FILES\\N1.ZIP\r\n"
                  "# ##:##:##  Processing file C:\\FILES\\N2.ZIP\r\n"
                  "# ##:##:##  Moving message 1.MSG\r\n"
                  "# ##:##:##  Processing file C:\\FILES\\K.ZIP\r\n"
                  "# ##:##:##  Moving message 2.MSG\r\n"
                  "# ##:##:##  Processing file C:\\FILES\\GONE.ZIP\r\n"
                  "# ##:##:##  Moving message 5.MSG\r\n"
                  "# ##:##:##  Processing file C:\\OTHER\\N1.ZIP\r\n"
                  "# ##:##:##  Target file C:\\TARGET\\N1.ZIP exists - not replaced!\r\n"
                  "# ##:##:##  Processing file C:\\FILES\\Q.ZIP\r\n"))
      << log;
  // Shown even for a message to another node. It ends in a bare CR, so the next text is written
  // over it.
  EXPECT_TRUE(Has(tree.host.console, "Checking message 4.MSG          \r"));
}

TEST_F(MoveTest, AMessageWhoseTextCannotBeReadStays) {
  const std::string m = kNetmail;
  tree.Write(m + "1.MSG", MessageFile(kNode, "Plain", 0, "Just a letter\r"));
  // The failure strikes once, as the message is read in the first run. A message that could not be
  // read may be neither handed over nor deleted; the second run finds it whole.
  tree.host.Fail(HostOp::kSeek, dos_error::kGeneralFailure, "1.MSG");
  Move();
  EXPECT_TRUE(tree.Exists(m + "1.MSG"));
  EXPECT_FALSE(tree.Exists(Target("netmails.pkt")));
  EXPECT_TRUE(Has(tree.LogText(), "# ##:##:##  Can't read message 1.MSG! Error 31\r\n"));

  Move();
  EXPECT_FALSE(tree.Exists(m + "1.MSG"));
  EXPECT_EQ(PacketSubjects(tree.Read(Target("netmails.pkt"))), (std::vector<std::string>{"Plain"}));
}

TEST_F(MoveTest, AJoinWhoseBoxPacketStayedIsFinishedOnce) {
  // With a packet already in the target, the box's has to be joined to it and then deleted, two
  // steps a stop can part. Into an empty target it would simply be moved.
  tree.Write(Target("58zelt58.pkt"), PacketWith(*ctx, tree, {"OLD"}));
  const std::string source = kNormalBox + "\\58zelt58.pkt";
  // The join stands, the box packet does not go, nor when the run looks again.
  tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "024SS001.00\\58zelt58.pkt", 0, 2);
  Move();
  EXPECT_TRUE(tree.Exists(source));
  EXPECT_TRUE(tree.Exists(MoveNotePath(ctx->settings.TMP, kNode)));
  // No other step is noted over it: the hold box's packet waits too.
  EXPECT_TRUE(tree.Exists(kHoldBox + "\\58zelt58.pkt"));
  EXPECT_TRUE(Has(tree.Read(kHoldList), kHoldPacketLine));

  // The failure is spent. The note tells that N1 already stands behind OLD, so the box packet is
  // just deleted, and then the hold box's packet gets its turn.
  Move();
  EXPECT_EQ(PacketSubjects(tree.Read(Target("58zelt58.pkt"))),
            (std::vector<std::string>{"OLD", "N1", "H1"}));
  EXPECT_FALSE(tree.Exists(source));
  EXPECT_FALSE(tree.Exists(MoveNotePath(ctx->settings.TMP, kNode)));
}

TEST_F(MoveTest, NetmailWhoseMessagesStayedIsHandedOverOnce) {
  const std::string m = kNetmail;
  // With "2.MSG" the first message is gone and shows that the packet stood, so what remains is to
  // delete the second. With ".MSG" both deletions fail: no message is gone, and the letters can be
  // cut off and put in anew. Either way each letter is in the packet once.
  for (const char* failing : {"2.MSG", ".MSG"}) {
    SCOPED_TRACE(failing);
    tree.Write(m + "1.MSG", MessageFile(kNode, "First", 0, "First letter\r"));
    tree.Write(m + "2.MSG", MessageFile(kNode, "Second", 0, "Second letter\r"));
    // Clears the packet of the pass before, whose letters would otherwise stand in front of this
    // one's. In the first pass there is none, and the failed removal does not matter.
    std::remove(tree.HostPath(Target("netmails.pkt")).c_str());
    tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, failing, 0, 2);
    Move();
    EXPECT_TRUE(tree.Exists(m + "2.MSG"));
    // A strike the first run did not use up would otherwise hit the second, which is meant to go
    // through.
    tree.host.ClearFailures();
    Move();
    EXPECT_EQ(tree.List(kNetmail), (std::vector<std::string>{}));
    EXPECT_EQ(PacketSubjects(tree.Read(Target("netmails.pkt"))),
              (std::vector<std::string>{"First", "Second"}));
  }
}

}  // namespace
}  // namespace zelt
