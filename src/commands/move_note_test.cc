#include "commands/move_note.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "base_files.h"
#include "fido/file_names.h"
#include "fido/packet.h"
#include "store/message_file.h"

namespace zelt {
namespace {

using namespace testing_base;

const std::string kSource = kNormalBox + "\\58zelt58.pkt";
const std::string kTargetPacket = "C:\\TARGET\\58zelt58.pkt";
const std::string kNetmailPacket = "C:\\TARGET\\netmails.pkt";
const int64_t kHeader = static_cast<int64_t>(kPacketHeaderSize);

// A tree with the target directory, and a context on it.
struct NoteTree {
  NoteTree() {
    tree.WriteConfig();
    ctx = tree.Context();
    tree.MakeDir("C:\\TARGET\\");
  }
  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

// The bytes of a packet up to its end marker: its header and whole messages.
std::string Whole(const std::string& packet) {
  return packet.substr(0, packet.size() - 2);
}

TEST(MoveNoteTest, OnlyAWholeNoteTellsOfAStep) {
  MoveNote note;
  note.kind = MoveNote::Kind::kNodeNetmail;
  note.target = kNetmailPacket;
  note.keep = 1234;
  note.payload = 0;
  note.node = kNode;
  note.sources = {std::string(kNetmail) + "1.MSG", std::string(kNetmail) + "12.MSG"};
  const std::string bytes = EncodeMoveNote(note);
  MoveNote back;
  ASSERT_TRUE(DecodeMoveNote(bytes, back));
  EXPECT_EQ(back.kind, note.kind);
  EXPECT_EQ(back.target, note.target);
  EXPECT_EQ(back.keep, 1234);
  EXPECT_EQ(FormatAddress(back.node, true), "2:5020/1.0");
  EXPECT_EQ(back.sources, note.sources);
  // A stop while it was written: the step was never begun.
  for (size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(DecodeMoveNote(bytes.substr(0, size), back)) << size;
  }
}

// A box packet's step as a stop left it: the note, the box packet and the target.
TEST(MoveNoteTest, ABoxPacketStepIsFinishedOrTakenBack) {
  struct Case {
    const char* name;
    std::vector<std::string> target;  // letters; empty: no target packet
    std::vector<std::string> source;  // letters of the box packet now
    std::vector<std::string> before;  // the target's letters before the step; empty: none
    std::vector<std::string> joined;  // the box's letters the step put behind them
    std::vector<std::string> wantTarget;
    bool sourceStays;
  } cases[] = {
      // Moved, and the box's name came back: the box packet goes out from the box alone.
      {"moved, source back", {"S1", "S2"}, {"S1", "S2"}, {}, {}, {}, true},
      {"moved, source grown since", {"S1"}, {"S1", "S2"}, {}, {}, {}, true},
      {"not moved", {}, {"S1"}, {}, {}, {}, true},
      // Another packet under the name: none of the box's letters is in it.
      {"moved, target not ours", {"X1"}, {"S1"}, {}, {}, {"X1"}, true},
      // Joined whole, the box packet not yet deleted: it goes.
      {"joined", {"O1", "S1", "S2"}, {"S1", "S2"}, {"O1"}, {"S1", "S2"}, {"O1", "S1", "S2"}, false},
      // The box packet took letters since: the join is cut off, to be made anew.
      {"joined, source grown since", {"O1", "S1"}, {"S1", "S2"}, {"O1"}, {"S1"}, {"O1"}, true},
      {"join not made", {"O1"}, {"S1"}, {"O1"}, {"S1"}, {"O1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoteTree t;
    NodeTree& tree = t.tree;
    RunContext* ctx = t.ctx.get();
    const std::string source = PacketWith(*ctx, tree, c.source);
    tree.Write(kSource, source);
    if (!c.target.empty()) tree.Write(kTargetPacket, PacketWith(*ctx, tree, c.target));
    MoveNote note;
    note.target = kTargetPacket;
    note.sources = {kSource};
    if (!c.before.empty()) {
      note.keep = static_cast<int64_t>(Whole(PacketWith(*ctx, tree, c.before)).size());
      note.payload = static_cast<int64_t>(Whole(PacketWith(*ctx, tree, c.joined)).size()) - kHeader;
    }
    const std::string path = MoveNotePath(ctx->settings.TMP, kNode);
    tree.Write(path, EncodeMoveNote(note));

    EXPECT_TRUE(SettleMoveNote(*ctx, path));
    EXPECT_FALSE(tree.Exists(path));
    EXPECT_EQ(tree.Exists(kSource), c.sourceStays);
    if (c.sourceStays) {
      EXPECT_EQ(tree.Read(kSource), source);
    }
    if (c.wantTarget.empty()) {
      EXPECT_FALSE(tree.Exists(kTargetPacket));
    } else {
      EXPECT_EQ(PacketSubjects(tree.Read(kTargetPacket)), c.wantTarget);
    }
  }
}

// The node's netmail step as a stop left it: two messages noted, their letters appended.
TEST(MoveNoteTest, ANetmailStepIsFinishedOrTakenBack) {
  const FidoAddress other{2, 5020, 2, 0};
  struct Case {
    const char* name;
    bool packetBefore;     // the target held a letter before the step
    bool firstGone;        // the step deleted its first message before the stop
    bool otherNodeBehind;  // a letter to another node stands behind the step's
    std::vector<std::string> wantPacket;
    bool messagesStay;
  } cases[] = {
      {"new packet, messages stand", false, false, false, {}, true},
      {"grown packet, messages stand", true, false, false, {"Old"}, true},
      // Deletion had begun: the packet was on disk, so the rest go too.
      {"first message deleted", true, true, false, {"Old", "First", "Second"}, false},
      // Not only the step's letters: nothing is cut.
      {"another node's letter behind",
       true,
       false,
       true,
       {"Old", "First", "Second", "Other"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoteTree t;
    NodeTree& tree = t.tree;
    RunContext* ctx = t.ctx.get();
    const std::string first = std::string(kNetmail) + "1.MSG";
    const std::string second = std::string(kNetmail) + "2.MSG";
    tree.Write(first, MessageFile(kNode, "First", 0, "First letter\r"));
    tree.Write(second, MessageFile(kNode, "Second", 0, "Second letter\r"));
    if (c.packetBefore) tree.Write(kNetmailPacket, PacketWith(*ctx, tree, {"Old"}));
    MoveNote note;
    note.kind = MoveNote::Kind::kNodeNetmail;
    note.target = kNetmailPacket;
    note.keep = c.packetBefore ? static_cast<int64_t>(tree.Read(kNetmailPacket).size()) - 2 : -1;
    note.node = kNode;
    note.sources = {first, second};
    const std::string path = MoveNotePath(ctx->settings.TMP, kNode);
    tree.Write(path, EncodeMoveNote(note));
    ASSERT_EQ(AppendMessageToPacket(*ctx, first, kNetmailPacket, 0), 0);
    ASSERT_EQ(AppendMessageToPacket(*ctx, second, kNetmailPacket, 0), 0);
    if (c.otherNodeBehind) {
      const std::string message = std::string(kNetmail) + "3.MSG";
      tree.Write(message, MessageFile(other, "Other", 0, "Not the node's\r"));
      ASSERT_EQ(AppendMessageToPacket(*ctx, message, kNetmailPacket, 0), 0);
    }
    if (c.firstGone) std::remove(tree.HostPath(first).c_str());

    EXPECT_TRUE(SettleMoveNote(*ctx, path));
    EXPECT_FALSE(tree.Exists(path));
    EXPECT_EQ(tree.Exists(second), c.messagesStay);
    if (!c.firstGone) {
      EXPECT_EQ(tree.Exists(first), c.messagesStay);
    }
    if (c.wantPacket.empty()) {
      EXPECT_FALSE(tree.Exists(kNetmailPacket));
    } else {
      EXPECT_EQ(PacketSubjects(tree.Read(kNetmailPacket)), c.wantPacket);
    }
  }
}

TEST(MoveNoteTest, ANoteThatCannotBeReadStands) {
  NodeTree tree;
  tree.WriteConfig();
  auto ctx = tree.Context();
  const std::string path = MoveNotePath(ctx->settings.TMP, kNode);
  EXPECT_EQ(path, std::string(kTmp) + AddressHashName(kNode) + ".ZMO");
  EXPECT_TRUE(SettleMoveNote(*ctx, path));  // none there
  MoveNote note;
  note.target = kTargetPacket;
  note.sources = {kSource};
  tree.Write(path, EncodeMoveNote(note));
  tree.host.Fail(HostOp::kRead, dos_error::kGeneralFailure, ".ZMO");
  EXPECT_FALSE(SettleMoveNote(*ctx, path));
  EXPECT_TRUE(tree.Exists(path));
  // Not a whole note: its step never began.
  tree.Write(path, EncodeMoveNote(note).substr(0, 10));
  EXPECT_TRUE(SettleMoveNote(*ctx, path));
  EXPECT_FALSE(tree.Exists(path));
}

}  // namespace
}  // namespace zelt
