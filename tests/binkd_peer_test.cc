// A node whose mailer is binkd, with the real binkd on both ends of a loopback session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "binkd.h"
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

}  // namespace
}  // namespace zelt
