// A node whose mailer is binkd, with the real binkd on both ends of a loopback session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base_files.h"
#include "binkd.h"
#include "crashmail.h"
#include "host_file.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

using binkd::Received;
using Files = std::vector<Received>;

void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// 2:5020/99 as seen from the node: its flow file in the node's outbound.
constexpr const char* kDownlinkFlow = "/139c0063.flo";
constexpr const char* kDownlinkBusy = "/139c0063.bsy";

// The node 2:5020/52 and its downlink 2:5020/99, each with its own binkd and a session
// password between them; the downlink calls the node.
class BinkdPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!binkd::Available()) GTEST_SKIP() << binkd::kMissing;
    node.Link(downlink, "Loop52", false);
    downlink.Link(node, "Loop52", true);
  }

  // The downlink calls the node, which serves; gives false (and fails the test) when the
  // session could not be held.
  bool DownlinkCalls() {
    EXPECT_TRUE(node.Serve()) << node.Log();
    const int status = downlink.Poll(node);
    EXPECT_EQ(status, 0) << downlink.output << downlink.Log() << node.Log();
    return status == 0;
  }

  std::string Flow() const { return node.outbound + kDownlinkFlow; }

  binkd::Peer node{"2:5020/52"};
  binkd::Peer downlink{"2:5020/99"};
};

// What a node's queue relies on: binkd sends what the flow file names, deletes a "^" file once
// the remote has it and leaves a plain one; a line it sent it marks by writing "~" over its
// first character, and it never sends a "~" line again; a flow file wholly sent is deleted.
TEST_F(BinkdPeerTest, SendsTheFlowFileAndMarksWhatItSent) {
  const std::string files = node.dir + "/files/";
  Put(files + "A.ZIP", "owned file");
  Put(files + "B.ZIP", "file that stays");
  Put(files + "C.ZIP", "skipped at first");
  Put(Flow(), "^" + files + "A.ZIP\n" + files + "B.ZIP\n^" + files + "C.ZIP\n");
  // The downlink refuses C.ZIP for now (non-destructive skip): the session ends half done.
  downlink.extraLines = {"skip all 0 C.ZIP"};
  ASSERT_TRUE(DownlinkCalls());
  EXPECT_EQ(downlink.Inbound(), (Files{{"A.ZIP", "owned file"}, {"B.ZIP", "file that stays"}}));
  EXPECT_TRUE(downlink.NonsecureInbound().empty());
  EXPECT_FALSE(fs::exists(files + "A.ZIP"));
  EXPECT_TRUE(fs::exists(files + "B.ZIP"));
  EXPECT_TRUE(fs::exists(files + "C.ZIP"));
  // "^/x" becomes "~/x", "/x" becomes "~x".
  EXPECT_EQ(ReadHostFile(Flow()),
            "~" + files + "A.ZIP\n~" + files.substr(1) + "B.ZIP\n^" + files + "C.ZIP\n");
  EXPECT_FALSE(fs::exists(node.outbound + kDownlinkBusy));

  downlink.EmptyInbound();
  downlink.extraLines.clear();
  const int before = node.SessionsServed();
  ASSERT_EQ(downlink.Poll(node), 0) << downlink.output << node.Log();
  EXPECT_GT(node.SessionsServed(), before);
  EXPECT_EQ(downlink.Inbound(), (Files{{"C.ZIP", "skipped at first"}}));
  EXPECT_FALSE(fs::exists(files + "C.ZIP"));
  EXPECT_TRUE(fs::exists(files + "B.ZIP"));
  EXPECT_FALSE(fs::exists(Flow()));
  EXPECT_FALSE(fs::exists(node.outbound + kDownlinkBusy));
}

// While ZELT holds a station's busy mark, binkd holds no session with it, whichever side
// calls, and leaves the mark, the flow file and the files as they stand.
TEST_F(BinkdPeerTest, KeepsOffAStationZeltHoldsBusy) {
  const std::string files = node.dir + "/files/";
  const std::string flow = "^" + files + "A.ZIP\n";
  const std::string mark = std::to_string(getpid()) + " ZELT";
  Put(files + "A.ZIP", "owned file");
  Put(Flow(), flow);
  Put(node.outbound + kDownlinkBusy, mark);
  for (const bool nodeCalls : {false, true}) {
    SCOPED_TRACE(nodeCalls ? "the node calls" : "the downlink calls");
    if (nodeCalls) {
      node.Stop();
      node.Link(downlink, "Loop52", true);
      ASSERT_TRUE(downlink.Serve()) << downlink.Log();
      EXPECT_EQ(node.Poll(downlink), 0) << node.output << node.Log();
    } else {
      ASSERT_TRUE(node.Serve()) << node.Log();
      downlink.Poll(node);
      EXPECT_NE(node.Log().find("busy"), std::string::npos) << node.Log();
    }
    EXPECT_TRUE(downlink.Inbound().empty());
    EXPECT_TRUE(downlink.NonsecureInbound().empty());
    EXPECT_EQ(ReadHostFile(Flow()), flow);
    EXPECT_EQ(ReadHostFile(files + "A.ZIP"), "owned file");
    EXPECT_EQ(ReadHostFile(node.outbound + kDownlinkBusy), mark);
  }
}

// The node's own ZELT beside its binkd: MAILER BINKD with binkd's outbound as BSO; the
// downlink 2:5020/99 (box name 024SS033.00) calls in and tosses what it gets with its crashmail.
class ZeltWithBinkdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!binkd::Available()) GTEST_SKIP() << binkd::kMissing;
    if (!crashmail::Available()) GTEST_SKIP() << crashmail::kMissing;
    tree.WriteConfig(
        "ROBOT Allfix\r\nROBOT ~Packer\r\nKEEP_FILES 5\r\nNODE 2:5020/99 -ALWAYS\r\n"
        "MAILER BINKD\r\nBSO C:\\FIDO\\OUTBOUND\\\r\n");
    node.Link(downlink, "Loop52", false);
    downlink.Link(node, "Loop52", true);
    // The node's binkd serves all along, as it does on a node.
    ASSERT_TRUE(node.Serve()) << node.Log();
  }

  // Runs ZELT; the station's busy mark is gone after every run. False when the run failed.
  bool Zelt(const std::vector<std::string>& args) {
    tree.host.console.clear();
    const int status = tree.Run(args);
    EXPECT_EQ(status, 0) << tree.host.console << tree.LogText();
    EXPECT_FALSE(fs::exists(node.outbound + kDownlinkBusy)) << args[0];
    return status == 0;
  }

  // One session into an emptied inbound; false when it failed.
  bool DownlinkCalls() {
    downlink.EmptyInbound();
    const int status = downlink.Poll(node);
    EXPECT_EQ(status, 0) << downlink.output << downlink.Log() << node.Log();
    EXPECT_TRUE(downlink.NonsecureInbound().empty());
    return status == 0;
  }

  std::string Flow() const { return ReadHostFile(node.outbound + kDownlinkFlow); }
  bool FlowExists() const { return fs::exists(node.outbound + kDownlinkFlow); }

  // The flow file's lines, sorted.
  std::vector<std::string> FlowLines() const {
    std::vector<std::string> lines;
    std::istringstream text(Flow());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // The entries of the live records in the downlink's base file.
  std::vector<std::string> LiveEntries() const {
    std::vector<std::string> entries;
    for (const AttachRecord& record : testing_base::Records(tree.Read(kBase99))) {
      if (record.Live()) entries.push_back(record.Entry());
    }
    return entries;
  }

  // A file as the node's binkd reads it, in ZELT's work directory for the downlink.
  std::string Work(const std::string& name) const { return tree.HostPath(kWork99) + name; }

  static constexpr const char* kBase99 = "C:\\FIDO\\BASE\\024SS033.00";
  static constexpr const char* kWork99 = "C:\\FIDO\\BOXES\\024SS033.00\\ZELT\\";
  const FidoAddress kDownlink{2, 5020, 99, 0};

  NodeTree tree;
  binkd::Peer node{"2:5020/52", tree.HostPath("C:\\FIDO\\OUTBOUND")};
  binkd::Peer downlink{"2:5020/99"};
};

// -SCAN queues the attaches and their letter in the flow file; a session brings them, and
// nothing else, to the downlink, whose tosser finds the letter, and -KILL takes the flow file
// binkd deleted as all sent. Of a later queue binkd sends part: a file of a name it marked sent
// is queued anew, and -KILL frees what binkd marked sent and keeps the rest; when that grows old,
// -KILL tells the downlink, and the next session brings the notice instead of the file.
TEST_F(ZeltWithBinkdTest, TheDownlinkGetsItsAttachesAndItsNotice) {
  tree.Write(std::string(kPass) + "A.ZIP", "file echo A");
  tree.Write(std::string(kPass) + "B.ZIP", "file echo B");
  tree.Write(std::string(kOutbound) + "00000063.MO0", "arcmail bundle");
  tree.Write("C:\\FILES\\BIG.ZIP", "file from the file area");
  const auto attach = [&](const std::string& name, const std::string& robot,
                          const std::string& file, const std::string& text) {
    WriteMessage(tree, name, AttachHeader(robot, file, kDownlink), text + std::string(1, '\0'));
  };
  attach("1.msg", "Allfix", std::string(kPass) + "A.ZIP", "Files for you\r");
  attach("2.msg", "Allfix", std::string(kPass) + "B.ZIP", "");
  attach("3.msg", "Packer", std::string(kOutbound) + "00000063.MO0", "");
  attach("4.msg", "Allfix", "C:\\FILES\\BIG.ZIP", "");
  // The file-echo processor queued a file of its own for the downlink already.
  const std::string echoFile = tree.HostPath("C:\\FILES\\ECHO\\NODELIST.ZIP");
  tree.Write("C:\\FILES\\ECHO\\NODELIST.ZIP", "nodelist");
  Put(node.outbound + kDownlinkFlow, echoFile + "\n");
  ASSERT_TRUE(Zelt({"-SCAN"}));
  EXPECT_TRUE(tree.List(kNetmail).empty()) << tree.LogText();
  EXPECT_EQ(FlowLines(), (std::vector<std::string>{echoFile, "^" + Work("00000063.MO0"),
                                                   "^" + Work("58zelt58.pkt"), "^" + Work("A.ZIP"),
                                                   "^" + Work("B.ZIP"), "^" + Work("BIG.ZIP")}))
      << Flow();
  EXPECT_EQ(LiveEntries().size(), 4u);

  ASSERT_TRUE(DownlinkCalls());
  Files got = downlink.Inbound();
  ASSERT_EQ(got.size(), 6u) << node.Log();
  EXPECT_EQ(got[0], (Received{"00000063.MO0", "arcmail bundle"}));
  EXPECT_EQ(got[1].name, "58zelt58.pkt");
  EXPECT_EQ(got[2], (Received{"A.ZIP", "file echo A"}));
  EXPECT_EQ(got[3], (Received{"B.ZIP", "file echo B"}));
  EXPECT_EQ(got[4], (Received{"BIG.ZIP", "file from the file area"}));
  EXPECT_EQ(got[5], (Received{"NODELIST.ZIP", "nodelist"}));
  EXPECT_FALSE(FlowExists()) << Flow();
  crashmail::Peer tosser("2:5020/99");
  auto tossed = tosser.TossPacket(got[1].bytes);
  ASSERT_EQ(tossed.size(), 1u) << tosser.output;
  {
    const std::string& bytes = tossed[0].bytes;
    ASSERT_GT(bytes.size(), kMsgHeaderSize);
    const MsgHeader h = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(h.fromUserName, "Allfix");
    EXPECT_EQ(h.Dest(), kDownlink);
    EXPECT_NE(bytes.find("Files for you\r"), std::string::npos) << bytes;
  }

  ASSERT_TRUE(Zelt({"-KILL"}));
  EXPECT_TRUE(LiveEntries().empty());
  EXPECT_FALSE(FlowExists()) << Flow();
  EXPECT_EQ(tree.List(kWork99), std::vector<std::string>{});  // nothing was old: no notice
  EXPECT_EQ(ReadHostFile(echoFile), "nodelist");              // not ZELT's to delete

  // Two more attaches; the downlink takes D.ZIP but not E.ZIP for now.
  tree.Write(std::string(kPass) + "D.ZIP", "file echo D");
  tree.Write(std::string(kPass) + "E.ZIP", "file echo E");
  attach("5.msg", "Allfix", std::string(kPass) + "D.ZIP", "");
  attach("6.msg", "Allfix", std::string(kPass) + "E.ZIP", "");
  ASSERT_TRUE(Zelt({"-SCAN"}));
  EXPECT_EQ(FlowLines(), (std::vector<std::string>{"^" + Work("D.ZIP"), "^" + Work("E.ZIP")}))
      << Flow();
  downlink.extraLines = {"skip all 0 E.ZIP"};
  ASSERT_TRUE(DownlinkCalls());
  EXPECT_EQ(downlink.Inbound(), (Files{{"D.ZIP", "file echo D"}})) << node.Log();
  const std::string marked = Flow();
  EXPECT_NE(marked.find("~" + Work("D.ZIP") + "\n"), std::string::npos) << marked;
  EXPECT_NE(marked.find("^" + Work("E.ZIP") + "\n"), std::string::npos) << marked;
  // A new D.ZIP before -KILL (a file echo's next file of the same name): the line binkd marked
  // sent does not stand for it, and the next session brings it.
  tree.Write(std::string(kPass) + "D.ZIP", "file echo D, next week's");
  attach("7.msg", "Allfix", std::string(kPass) + "D.ZIP", "");
  ASSERT_TRUE(Zelt({"-SCAN"}));
  EXPECT_EQ(Flow(), marked + "^" + Work("D.ZIP") + "\n");
  ASSERT_TRUE(DownlinkCalls());
  EXPECT_EQ(downlink.Inbound(), (Files{{"D.ZIP", "file echo D, next week's"}})) << node.Log();

  ASSERT_TRUE(Zelt({"-KILL"}));
  EXPECT_EQ(Flow(), "^" + Work("E.ZIP") + "\n");
  ASSERT_EQ(LiveEntries().size(), 1u);
  EXPECT_NE(LiveEntries()[0].find("E.ZIP"), std::string::npos) << LiveEntries()[0];
  EXPECT_EQ(ReadHostFile(Work("E.ZIP")), "file echo E");
  EXPECT_EQ(tree.List(kWork99), std::vector<std::string>{"E.ZIP"});
  ASSERT_TRUE(Zelt({"-VIEW", "5020/99"}));
  EXPECT_NE(tree.host.console.find("E.ZIP"), std::string::npos) << tree.host.console;
  EXPECT_EQ(tree.host.console.find("D.ZIP"), std::string::npos) << tree.host.console;
  EXPECT_NE(tree.host.console.find("Total files for node:1 "), std::string::npos)
      << tree.host.console;

  // A week later E.ZIP is old: -KILL drops it from the queue and queues the notice instead.
  tree.host.date = {29, 12, 2026, 2};
  ASSERT_TRUE(Zelt({"-KILL"}));
  EXPECT_NE(tree.LogText().find("Old attach to 2:5020/99"), std::string::npos) << tree.LogText();
  EXPECT_TRUE(LiveEntries().empty());
  EXPECT_EQ(Flow(), "^" + Work("zeltkill.pkt") + "\n");
  EXPECT_EQ(tree.List(kWork99), std::vector<std::string>{"zeltkill.pkt"});

  downlink.extraLines.clear();
  ASSERT_TRUE(DownlinkCalls());
  got = downlink.Inbound();
  ASSERT_EQ(got.size(), 1u) << node.Log();
  EXPECT_EQ(got[0].name, "zeltkill.pkt");
  EXPECT_FALSE(FlowExists()) << Flow();
  tossed = tosser.TossPacket(got[0].bytes);
  ASSERT_EQ(tossed.size(), 1u) << tosser.output;
  {
    const std::string& bytes = tossed[0].bytes;
    ASSERT_GT(bytes.size(), kMsgHeaderSize);
    const MsgHeader h = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(h.subject, "ZELT reporting");
    EXPECT_EQ(h.Dest(), kDownlink);
    EXPECT_NE(bytes.find("E.ZIP"), std::string::npos) << bytes;
  }

  // Nothing is left to send or to keep.
  ASSERT_TRUE(Zelt({"-KILL"}));
  EXPECT_FALSE(FlowExists());
  EXPECT_TRUE(LiveEntries().empty());
  EXPECT_EQ(tree.List(kWork99), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelt
