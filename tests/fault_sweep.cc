#include "fault_sweep.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "app/zelt.h"
#include "base_files.h"
#include "fido/box_name.h"
#include "fido/message.h"
#include "msg_builder.h"

namespace zelt::sweep {

namespace {

const FidoAddress kNode1{2, 5020, 1, 0};
const FidoAddress kNode2{2, 5020, 2, 0};
const FidoAddress kNode3{2, 5020, 3, 0};
const FidoAddress kNode4{2, 5020, 4, 0};
const FidoAddress kNode6{2, 5020, 6, 0};
const FidoAddress kFar{2, 5030, 7, 0};
const FidoAddress kPoint{2, 5020, 1, 3};

const std::string kBox1 = std::string(kBoxes) + "024SS001.00";
const std::string kBox2 = std::string(kBoxes) + "024SS002.00";
const std::string kBox2Hold = kBox2 + "H";
const std::string kOwn3 = "C:\\OWN";

std::string ListIn(const std::string& box) {
  return box + "\\tobesent.$$$";
}
std::string BaseOf(const std::string& name) {
  return std::string(kBase) + name;
}

// A file's bytes that no other file of the tree has.
std::string Unique(const std::string& name, size_t size = 0) {
  std::string bytes = "<" + name + ">";
  if (bytes.size() < size) bytes += std::string(size - bytes.size(), 'z');
  return bytes;
}

// An attach message with one letter; every file it names becomes a promise to its box.
void Attach(NodeTree& tree, Promises& p, const std::string& msg, const std::string& robot,
            const std::vector<std::string>& paths, const FidoAddress& to, uint16_t extra,
            const std::string& list, const std::string& base, size_t size = 0) {
  const std::string marker = "Letter of " + msg;
  std::string subject;
  for (const std::string& path : paths) {
    const std::string content = Unique(path + " for " + msg, size);
    if (!tree.Exists(path)) tree.Write(path, content);
    subject += (subject.empty() ? "" : " ") + path;
    p.attaches.push_back({tree.Read(path), path, marker, list, base});
  }
  WriteMessage(tree, msg, AttachHeader(robot, subject, to, extra),
               marker + "\r" + std::string(1, '\0'));
  p.letters.push_back({{marker}, "", ""});
}

std::string BoxOf(const FidoAddress& a) {
  return std::string(kBoxes) + BoxName(a);
}
std::string BaseFor(const FidoAddress& a) {
  return BaseOf(BoxName(a));
}

// Plain netmail to a node with its own directory, and a robot request, both from and to
// stations that get no attach now: one that does counts as online during the scan.
void PlainNetmailAndRequest(NodeTree& tree, Promises& p) {
  WriteMessage(tree, "8.MSG", NetmailHeader("Ivan", "Sysop", "Plain", kFar, kNode4, 0),
               std::string("Plain letter\r") + '\0');
  p.letters.push_back({{"Plain letter"}, "", ""});
  WriteMessage(tree, "9.MSG",
               NetmailHeader("Ivan Petrov", "Zelt", "robot", kNode6, kOurNode, kAttrPrivate),
               std::string("%HELP\r") + '\0');
  p.letters.push_back({{"%HELP", "Welcome to ZELT-robot help!"}, "", ""});
}

Promises ScanHub(NodeTree& tree) {
  tree.WriteConfig(
      "ARC_SIZE 1\r\nROBOT ~Packer\r\nROBOT Filer\r\nNODE 2:5020/1 -F5\r\n"
      "NODE 2:5020/3 C:\\OWN\r\nNODE 2:5020/4 C:\\OWN4\r\n");
  tree.MakeDir("C:\\OWN\\");
  tree.MakeDir("C:\\OWN4\\");
  Promises p;
  const std::string list1 = ListIn(kBox1), base1 = BaseOf("024SS001.00");
  // Monday's bundle is due on Tuesday; Tuesday's only for being over ARC_SIZE.
  Attach(tree, p, "1.MSG", "Packer", {"C:\\FIDO\\OUT\\0000FFFF.MO0"}, kNode1, 0, list1, base1);
  Attach(tree, p, "2.MSG", "Packer", {"C:\\FIDO\\OUT\\0000FFFE.TU0"}, kNode2, 0, ListIn(kBox2),
         BaseOf("024SS002.00"), 2100);
  Attach(tree, p, "3.MSG", "Filer", {"C:\\FIDO\\PASS\\ECHO.ZIP", "C:\\FIDO\\TIC\\ECHO.TIC"}, kNode1,
         0, list1, base1);
  Attach(tree, p, "4.MSG", "Filer", {"C:\\FILES\\HOLD.ZIP"}, kNode2, kAttrHoldForPickup,
         ListIn(kBox2Hold), BaseOf("024SS002.00H"));
  Attach(tree, p, "5.MSG", "Filer", {"C:\\FILES\\OWN.ZIP"}, kNode3, 0, ListIn(kOwn3),
         BaseOf("024SS003.00"));
  // One file for two nodes.
  Attach(tree, p, "6.MSG", "Filer", {"C:\\FIDO\\PASS\\BOTH.ZIP"}, kNode1, 0, list1, base1);
  Attach(tree, p, "7.MSG", "Filer", {"C:\\FIDO\\PASS\\BOTH.ZIP"}, kNode2, 0, ListIn(kBox2),
         BaseOf("024SS002.00"));
  // A second message of the packer for the bundle that 1.MSG brings into the box.
  Attach(tree, p, "11.MSG", "Packer", {"C:\\FIDO\\OUT\\0000FFFF.MO0"}, kNode1, 0, list1, base1);
  // A point's attach, taken over into a box of its own with a note of its own.
  Attach(tree, p, "10.MSG", "Filer", {"C:\\FILES\\POINT.ZIP"}, kPoint, 0, ListIn(BoxOf(kPoint)),
         BaseFor(kPoint));
  PlainNetmailAndRequest(tree, p);
  return p;
}

// A list and base for a box, with files for what the list names (unique bytes); the
// packet line is added ahead when the box has a packet. Each recorded entry promises its
// file and, once killed, its notice.
struct Item {
  std::string entry;
  int age = 0;         // days before today; -1: no record
  bool listed = true;  // a sent attach is in the base only, its file gone
};
void BoxWith(NodeTree& tree, Promises& p, const std::string& box, const std::string& base,
             const std::vector<Item>& items, bool packetLine = false) {
  std::vector<std::string> lines;
  if (packetLine) lines.push_back("^" + box + "\\58ZELT58.PKT");
  std::string records = tree.Exists(base) ? tree.Read(base) : "";
  for (const Item& item : items) {
    const std::string path = item.entry.starts_with("^") ? item.entry.substr(1) : item.entry;
    if (item.listed) {
      lines.push_back(item.entry);
      if (!tree.Exists(path)) tree.Write(path, Unique(path));
    }
    if (item.age >= 0) records += testing_base::Record(testing_base::kToday - item.age, item.entry);
    if (item.listed) {
      p.attaches.push_back({tree.Read(path), path, "", box + "\\tobesent.$$$", base, item.age < 0});
    }
    if (item.age >= 0) p.letters.push_back({{item.entry}, base, item.entry});
  }
  // Spelt as the mailer writes it: ZELT's own spelling finds it only by case-blind lookup.
  tree.Write(box + "\\TOBESENT.$$$", testing_base::ListOf(lines));
  if (!records.empty()) tree.Write(base, records);
}

// A box packet holding one letter per (date, text), written as the box writers do.
void BoxPacket(NodeTree& tree, Promises& p, const std::string& path, const FidoAddress& to,
               const std::vector<std::pair<std::string, std::string>>& letters) {
  auto ctx = tree.Context();
  for (const auto& [date, text] : letters) {
    PackedMessage m;
    m.orig = kOurNode;
    m.dest = to;
    m.attribute = kAttrPrivate;
    m.dateTime = date;
    m.toUserName = "Sysop";
    m.fromUserName = "Filer";
    m.subject = "Files";
    AppendToPacket(*ctx, path, m, StringTextSource(text + "\r"));
    p.letters.push_back({{text}, "", ""});
  }
  tree.host.Close(ctx->logHandle);
}

Promises KillTree(NodeTree& tree) {
  tree.WriteConfig("KEEP_FILES 10\r\nMESSAGE ALWAYS\r\n");
  Promises p;
  const FidoAddress a{2, 5020, 11, 0}, b{2, 5020, 12, 0}, c{2, 5020, 13, 0};
  const std::string boxA = BoxOf(a), boxB = BoxOf(b), holdC = BoxOf(c) + "H";
  const std::string n = kNew;
  BoxWith(tree, p, boxA, BaseFor(a),
          {{"^" + boxA + "\\ZELT\\KEEP.ZIP", 2},
           {"^" + boxA + "\\ZELT\\OLD.ZIP", 20},
           {"^" + boxA + "\\ZELT\\SENT.ZIP", 3, false},
           {n + "PASSKEEP.ZIP", 1},
           {n + "PASSOLD.ZIP", 20},
           {n + "SHARED.TIC", 20}},
          true);
  BoxPacket(
      tree, p, boxA + "\\58zelt58.pkt", a,
      {{"01 Dec 26  10:00:00", "Old letter of 11"}, {"22 Dec 26  09:00:00", "Today letter of 11"}});
  BoxWith(tree, p, boxB, BaseFor(b), {{n + "SHARED.TIC", 1}, {"^" + boxB + "\\ZELT\\B.ZIP", 30}});
  BoxWith(tree, p, holdC, BaseFor(c) + "H",
          {{"^" + holdC + "\\ZELT\\HOLD.ZIP", 15}, {"^" + holdC + "\\ZELT\\FRESH.ZIP", 1}});
  tree.Write(n + "ORPHAN.ZIP", Unique("orphan"));
  return p;
}

// Node 1's boxes as the operator commands meet them; node 2 is only looked at.
// ownBox: node 1's box is a directory of its own; sent: NETMAIL holds a letter for node 1
// that the tosser has sent already.
struct OperatorSetup {
  bool withBase = true;
  bool ownBox = false;
  bool sent = false;
  bool joins = false;  // the handover directory holds packets already; the hold box has one
};
const char kOwnBox1[] = "C:\\OWN1";

Promises OperatorTree(NodeTree& tree, const OperatorSetup& setup) {
  const bool withBase = setup.withBase;
  tree.WriteConfig(setup.ownBox ? "FULLLOG\r\nNODE 2:5020/1 C:\\OWN1\r\n" : "FULLLOG\r\n");
  tree.MakeDir("C:\\HANDOVER\\");
  if (setup.ownBox) tree.MakeDir(std::string(kOwnBox1) + "\\");
  Promises p;
  const std::string box1 = setup.ownBox ? kOwnBox1 : BoxOf(kNode1), hold1 = BoxOf(kNode1) + "H",
                    box2 = BoxOf(kNode2);
  // A handover onto the box itself keeps the files where they lie.
  p.handover = {"C:\\HANDOVER\\", box1 + "\\"};
  const int age = withBase ? 0 : -1;
  BoxWith(tree, p, box1, BaseFor(kNode1),
          {{"^" + box1 + "\\ZELT\\A.ZIP", age}, {"C:\\FILES\\B.TIC", age}}, true);
  BoxPacket(tree, p, box1 + "\\58zelt58.pkt", kNode1, {{"22 Dec 26  09:00:00", "Letter in box 1"}});
  // A node with a box of its own keeps its hold attaches there too: no hold box in FILEBOXES.
  if (!setup.ownBox) {
    BoxWith(tree, p, hold1, BaseFor(kNode1) + "H", {{"^" + hold1 + "\\ZELT\\H.ZIP", age}});
  }
  BoxWith(tree, p, box2, BaseFor(kNode2), {{"^" + box2 + "\\ZELT\\C.ZIP", 5}});
  if (setup.joins) {
    BoxPacket(tree, p, hold1 + "\\58zelt58.pkt", kNode1, {{"22 Dec 26  10:00:00", "Hold letter"}});
    BoxPacket(tree, p, "C:\\HANDOVER\\58zelt58.pkt", kNode1,
              {{"21 Dec 26  09:00:00", "Letter handed over before"}});
    BoxPacket(tree, p, "C:\\HANDOVER\\netmails.pkt", kNode1,
              {{"21 Dec 26  09:30:00", "Netmail handed over before"}});
  }
  WriteMessage(tree, "1.MSG", NetmailHeader("Ivan", "Sysop", "Plain", kFar, kNode1, 0),
               std::string("Netmail for node 1\r") + '\0');
  p.letters.push_back({{"Netmail for node 1"}, "", ""});
  if (setup.sent) {
    // Ours, exported by the tosser: it stays; from elsewhere, imported: in transit, handed over.
    WriteMessage(tree, "2.MSG", NetmailHeader("Ivan", "Sysop", "Sent", kOurNode, kNode1, kAttrSent),
                 std::string("Sent netmail for node 1\r") + '\0');
    p.letters.push_back({{"Sent netmail for node 1"}, "", ""});
    WriteMessage(tree, "3.MSG", NetmailHeader("Ivan", "Sysop", "Transit", kFar, kNode1, kAttrSent),
                 std::string("Transit netmail for node 1\r") + '\0');
    p.letters.push_back({{"Transit netmail for node 1"}, "", ""});
  }
  return p;
}

// A node whose mailer is binkd, its outbound spelled as a Linux operator names it.
const char kBso[] = "C:\\FIDO\\outbound\\";
const char kBinkdConfig[] = "MAILER BINKD\r\nBSO C:\\FIDO\\outbound\\\r\n";
// A station's flow file, named as binkd names it: net and node in lower-case hex.
std::string Flow(const std::string& name) {
  return kBso + name;
}

Promises BsoScanTree(NodeTree& tree) {
  tree.WriteConfig(std::string(kBinkdConfig) +
                   "ARC_SIZE 1\r\nROBOT ~Packer\r\nROBOT Filer\r\nNODE 2:5020/1 -F5\r\n"
                   "NODE 2:5020/3 C:\\OWN\r\nNODE 2:5020/4 C:\\OWN4\r\n");
  tree.MakeDir(kBso);
  tree.MakeDir("C:\\OWN\\");
  tree.MakeDir("C:\\OWN4\\");
  Promises p;
  p.flowQueue = true;
  const std::string flow1 = Flow("139c0001.flo"), flow2 = Flow("139c0002.flo");
  const std::string base1 = BaseOf("024SS001.00"), base2 = BaseOf("024SS002.00");
  // The tosser's bundle for node 1, named before the run: its line stays as it stands.
  const std::string echo = "C:\\FIDO\\OUT\\0000FFFF.WE0";
  tree.Write(echo, Unique(echo));
  tree.Write(flow1, "^" + tree.HostPath(echo) + "\n");
  p.attaches.push_back({tree.Read(echo), echo, "", flow1, base1, true});
  Attach(tree, p, "1.MSG", "Packer", {"C:\\FIDO\\OUT\\0000FFFF.MO0"}, kNode1, 0, flow1, base1);
  Attach(tree, p, "2.MSG", "Packer", {"C:\\FIDO\\OUT\\0000FFFE.TU0"}, kNode2, 0, flow2, base2,
         2100);
  Attach(tree, p, "3.MSG", "Filer", {"C:\\FIDO\\PASS\\ECHO.ZIP", "C:\\FIDO\\TIC\\ECHO.TIC"}, kNode1,
         0, flow1, base1);
  Attach(tree, p, "4.MSG", "Filer", {"C:\\FILES\\HOLD.ZIP"}, kNode2, kAttrHoldForPickup,
         Flow("139c0002.hlo"), BaseOf("024SS002.00H"));
  // A node with a directory of its own: binkd still sends what the normal flow file names.
  Attach(tree, p, "5.MSG", "Filer", {"C:\\FILES\\OWN.ZIP"}, kNode3, 0, Flow("139c0003.flo"),
         BaseOf("024SS003.00"));
  Attach(tree, p, "6.MSG", "Filer", {"C:\\FIDO\\PASS\\BOTH.ZIP"}, kNode1, 0, flow1, base1);
  Attach(tree, p, "7.MSG", "Filer", {"C:\\FIDO\\PASS\\BOTH.ZIP"}, kNode2, 0, flow2, base2);
  Attach(tree, p, "11.MSG", "Packer", {"C:\\FIDO\\OUT\\0000FFFF.MO0"}, kNode1, 0, flow1, base1);
  // A point's flow file lies in its node's .pnt directory, another zone's in the outbound
  // named after BSO with the zone in hex: both made by the run.
  Attach(tree, p, "10.MSG", "Filer", {"C:\\FILES\\POINT.ZIP"}, kPoint, 0,
         Flow("139c0001.pnt\\00000003.flo"), BaseFor(kPoint));
  const FidoAddress otherZone{3, 634, 12, 0};
  Attach(tree, p, "12.MSG", "Filer", {"C:\\FILES\\ZONE3.ZIP"}, otherZone, 0,
         "C:\\FIDO\\outbound.003\\027a000c.flo", BaseFor(otherZone));
  PlainNetmailAndRequest(tree, p);
  return p;
}

// A station's flow file and base as binkd and earlier runs left them. An entry is the base's
// (DOS form); its line the host path, marked "~" over its first character once binkd sent it
// (and deleted a file of ZELT's). Each waiting line promises its file, each record its notice.
struct FlowItem {
  std::string entry;
  int age = 0;  // days before today; -1: no record
  enum Line { kWaits, kSent, kGone } line = kWaits;
  int16_t kind = 0;  // 1: an arcmail bundle, kept for KEEP_ARC days
};
void FlowWith(NodeTree& tree, Promises& p, const std::string& flow, const std::string& base,
              const std::vector<FlowItem>& items, const std::string& packet = "") {
  std::string lines;
  if (!packet.empty()) lines += "^" + tree.HostPath(packet) + "\n";
  std::string records = tree.Exists(base) ? tree.Read(base) : "";
  for (const FlowItem& item : items) {
    const bool owned = item.entry.starts_with("^");
    const std::string path = owned ? item.entry.substr(1) : item.entry;
    const std::string line = (owned ? "^" : "") + tree.HostPath(path);
    if (item.line == FlowItem::kWaits) {
      lines += line + "\n";
      if (!tree.Exists(path)) tree.Write(path, Unique(path));
      p.attaches.push_back({tree.Read(path), path, "", flow, base, item.age < 0});
    } else if (item.line == FlowItem::kSent) {
      lines += "~" + line.substr(1) + "\n";
      if (!owned && !tree.Exists(path)) tree.Write(path, Unique(path));
    }
    if (item.age >= 0) {
      records += testing_base::Record(testing_base::kToday - item.age, item.entry, item.kind);
      p.letters.push_back({{item.entry}, base, item.entry});
    }
  }
  if (!lines.empty()) tree.Write(flow, lines);
  if (!records.empty()) tree.Write(base, records);
}

Promises BsoKillTree(NodeTree& tree) {
  tree.WriteConfig(std::string(kBinkdConfig) + "KEEP_FILES 10\r\nKEEP_ARC 3\r\nMESSAGE ALWAYS\r\n");
  tree.MakeDir(kBso);
  Promises p;
  p.flowQueue = true;
  const FidoAddress a{2, 5020, 11, 0}, b{2, 5020, 12, 0}, c{2, 5020, 13, 0}, d{2, 5020, 14, 0},
      e{2, 5020, 15, 0};
  const std::string workA = BoxOf(a) + "\\ZELT\\", workB = BoxOf(b) + "\\ZELT\\",
                    workC = BoxOf(c) + "H\\ZELT\\", workD = BoxOf(d) + "\\ZELT\\",
                    workE = BoxOf(e) + "\\ZELT\\";
  const std::string n = kNew;
  // Some sent by binkd, some waiting, some old; the tosser's bundle beside them.
  const std::string echo = "C:\\FIDO\\OUT\\0000FFFF.WE0";
  FlowWith(tree, p, Flow("139c000b.flo"), BaseFor(a),
           {{"^" + workA + "KEEP.ZIP", 2},
            {"^" + workA + "OLD.ZIP", 20},
            {"^" + workA + "SENT.ZIP", 3, FlowItem::kSent},
            {"^" + workA + "OLDSENT.ZIP", 25, FlowItem::kSent},
            {"^" + workA + "GONE.ZIP", 4, FlowItem::kGone},
            // Bundles die sooner than files.
            {"^" + workA + "0000FFFF.MO0", 5, FlowItem::kWaits, 1},
            {"^" + workA + "0000FFFF.TU0", 1, FlowItem::kWaits, 1},
            {n + "PASSKEEP.ZIP", 1},
            {n + "PASSOLD.ZIP", 20},
            {n + "PASSSENT.ZIP", 2, FlowItem::kSent},
            {n + "SHARED.TIC", 20},
            {echo, -1}},
           workA + "58zelt58.pkt");
  BoxPacket(
      tree, p, workA + "58zelt58.pkt", a,
      {{"01 Dec 26  10:00:00", "Old letter of 11"}, {"22 Dec 26  09:00:00", "Today letter of 11"}});
  FlowWith(tree, p, Flow("139c000c.flo"), BaseFor(b),
           {{n + "SHARED.TIC", 1}, {"^" + workB + "B.ZIP", 30}});
  FlowWith(tree, p, Flow("139c000d.hlo"), BaseFor(c) + "H",
           {{"^" + workC + "HOLD.ZIP", 15}, {"^" + workC + "FRESH.ZIP", 1}});
  // binkd sent all of node 14's and deleted its flow file.
  FlowWith(tree, p, Flow("139c000e.flo"), BaseFor(d),
           {{"^" + workD + "D.ZIP", 2, FlowItem::kGone},
            {"^" + workD + "OLDD.ZIP", 20, FlowItem::kGone}});
  // Node 15 is in a session: nothing of its own is touched.
  FlowWith(tree, p, Flow("139c000f.flo"), BaseFor(e), {{"^" + workE + "E.ZIP", 20}});
  tree.Write(Flow("139c000f.bsy"), "4242\n");
  // A ZELT stopped while it held node 11.
  tree.Write(Flow("139c000b.bsy"), "999999999 ZELT");
  tree.Write(n + "ORPHAN.ZIP", Unique("orphan"));
  return p;
}

// Runs the program on a tree as a process would: what it left open is closed at its end.
struct RunEnd {
  bool runaway = false;
  bool refusedBusy = false;
  FaultRig::End fault = FaultRig::End::kMissed;
};
RunEnd RunOn(TestHost& host, const std::vector<std::string>& args, FaultRig* rig = nullptr) {
  std::vector<std::string> all{host.programPath};
  all.insert(all.end(), args.begin(), args.end());
  RunEnd end;
  try {
    RunZelt(host, Flavour::kDos, all);
  } catch (const TestHost::Runaway&) {
    end.runaway = true;
  }
  if (rig != nullptr) end.fault = rig->EndRun();
  host.CloseLeftHandles();
  end.refusedBusy = host.console.find("already in progress") != std::string::npos;
  return end;
}

// Thousands of trees are made and dropped: a memory file system keeps that quick.
// The host of the next run on a tree, a new process: the stopped run's has ended.
void AfterRunOf(TestHost& before, TestHost& next) {
  next.env = before.env;
  next.processId = before.ProcessId() + 1;
  next.endedProcesses = before.endedProcesses;
  next.endedProcesses.insert(before.ProcessId());
}

std::string TreeParent() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path().string();
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      // A file sent to two nodes whose second attach a fault held back: the re-run, with no
      // other list naming it any more, moves it from PASS into NEW instead of copying it, so
      // PASS keeps no copy. Nothing is lost: two runs without fault end so too when the
      // second message comes after the first run.
      {"Scan", {"-SCAN"}, ScanHub, {"missing C:\\FIDO\\PASS\\BOTH.ZIP"}},
      {"Kill", {"-KILL"}, KillTree},
      {"Touch", {"-TOUCH"}, [](NodeTree& t) { return OperatorTree(t, {.withBase = false}); }},
      {"Move",
       {"-MOVE", "5020/1", "C:\\HANDOVER"},
       [](NodeTree& t) { return OperatorTree(t, {}); }},
      {"Del", {"-DEL", "5020/1", "0"}, [](NodeTree& t) { return OperatorTree(t, {}); }},
      // Onto the directory the node's files already lie in.
      {"MoveOntoBox",
       {"-MOVE", "5020/1", "C:\\FIDO\\BOXES\\024SS001.00"},
       [](NodeTree& t) { return OperatorTree(t, {}); }},
      {"MoveOwnBox",
       {"-MOVE", "5020/1", "C:\\HANDOVER"},
       [](NodeTree& t) { return OperatorTree(t, {.ownBox = true}); }},
      {"MoveSent",
       {"-MOVE", "5020/1", "C:\\HANDOVER"},
       [](NodeTree& t) { return OperatorTree(t, {.sent = true}); }},
      // Into packets the directory holds already: joined and appended to.
      {"MoveJoin",
       {"-MOVE", "5020/1", "C:\\HANDOVER"},
       [](NodeTree& t) { return OperatorTree(t, {.joins = true}); }},
      // binkd's outbound as the queue.
      {"BsoScan", {"-SCAN"}, BsoScanTree, {"missing C:\\FIDO\\PASS\\BOTH.ZIP"}},
      {"BsoKill", {"-KILL"}, BsoKillTree},
  };
  return scenarios;
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

SweepResult Sweep(const Scenario& scenario, FaultRig& rig) {
  SweepResult result;
  const std::string parent = TreeParent();
  NodeTree& clean = rig.NewTree(parent);
  const Promises all = scenario.build(clean);
  const Snapshot start = TakeSnapshot(clean.root + "/c");
  rig.Record();
  RunOn(clean.host, scenario.args, &rig);
  const Snapshot cleanEnd = TakeSnapshot(clean.root + "/c");
  const std::vector<std::string> points = rig.Points();
  const Promises promises = KeptBy(all, start, cleanEnd);

  auto note = [&](std::set<std::string>& seen, const std::string& when, const Breach& b,
                  const std::string& at) {
    const std::string key = when + ": " + b.invariant;
    if (!seen.insert(key).second) return;
    Finding& f = result.findings[key];
    ++f.runs;
    if (f.first.size() < 3) f.first.push_back(at + " -- " + b.detail);
  };
  {
    std::set<std::string> seen;
    for (const Breach& b : CheckTree(cleanEnd, start, promises)) {
      note(seen, "without fault", b, "N=0");
    }
    for (const Breach& b : LeftBusyMarks(cleanEnd, start)) note(seen, "without fault", b, "N=0");
    // Run again, the end of a run without a fault must stand as it is.
    TestHost again(clean.root + "/c");
    AfterRunOf(clean.host, again);
    RunOn(again, scenario.args);
    for (const Breach& b : CompareEndStates(TakeSnapshot(clean.root + "/c"), cleanEnd)) {
      note(seen, "second run without fault", b, "N=0");
    }
    if (!seen.empty()) ++result.broken;
  }

  for (int64_t n = 1; n <= static_cast<int64_t>(points.size()); ++n) {
    const std::string& point = points[static_cast<size_t>(n - 1)];
    if (point.empty()) continue;
    const std::string at = "N=" + std::to_string(n) + " (" + point + ")";
    std::set<std::string> seen;
    NodeTree& tree = rig.NewTree(parent);
    scenario.build(tree);
    rig.Arm(n);
    const RunEnd faulted = RunOn(tree.host, scenario.args, &rig);
    if (faulted.fault == FaultRig::End::kNotReached) {
      ++result.notReached;
      continue;
    }
    ++result.points;
    if (faulted.runaway) note(seen, "fault", {"runs on after the stop", ""}, at);
    if (faulted.fault == FaultRig::End::kMissed) note(seen, "fault", {"fault did not act", ""}, at);
    for (const Breach& b : CheckTree(TakeSnapshot(tree.root + "/c"), start, promises)) {
      note(seen, "after fault", b, at);
    }

    TestHost again(tree.root + "/c");
    AfterRunOf(tree.host, again);
    RunEnd rerun = RunOn(again, scenario.args);
    const bool busyLeft = rerun.refusedBusy;
    if (busyLeft) {
      note(seen, "re-run", {"refused: busy flag left", ""}, at);
      // What the operator does then, so that the rest of the run is still looked at.
      std::filesystem::remove(tree.HostPath(std::string(kFlags) + "ZELT.BSY"));
      TestHost third(tree.root + "/c");
      AfterRunOf(again, third);
      rerun = RunOn(third, scenario.args);
    }
    if (rerun.runaway) note(seen, "re-run", {"runs without end", ""}, at);
    const Snapshot end = TakeSnapshot(tree.root + "/c");
    for (const Breach& b : CheckTree(end, start, promises)) note(seen, "after re-run", b, at);
    for (const Breach& b : LeftBusyMarks(end, start)) note(seen, "after re-run", b, at);
    const std::vector<Breach> differs = CompareEndStates(end, cleanEnd);
    bool knownEnd = seen.empty() && !differs.empty();
    for (const Breach& b : differs) knownEnd = knownEnd && scenario.knownEnds.count(b.detail) != 0;
    if (knownEnd) {
      ++result.known;
      continue;
    }
    for (const Breach& b : differs) note(seen, "after re-run", b, at);
    if (!seen.empty()) ++result.broken;
    if (seen.size() > (busyLeft ? 1u : 0u)) ++result.brokenBesidesBusy;
    bool after = false, twice = false, lasting = false;
    for (const std::string& key : seen) {
      if (!key.starts_with("after re-run") && !key.starts_with("re-run")) continue;
      after = true;
      const bool held = key == std::string("after re-run: ") + kHeldTwice;
      twice = twice || held;
      lasting = lasting || !held;
    }
    result.brokenAfterRerun += after ? 1 : 0;
    result.twice += twice ? 1 : 0;
    result.lasting += lasting ? 1 : 0;
  }
  return result;
}

std::string PointText(const std::vector<std::string>& steps, size_t n) {
  std::string text;
  for (size_t i = n >= 2 ? n - 2 : 0; i <= n; ++i) {
    text += (text.empty() ? "" : ", ") + std::string(i == n ? "*" : "") + steps[i];
  }
  return text;
}

void Expect(const std::string& name, const SweepResult& r, int allowed) {
  std::ostringstream report;
  report << name << ": " << r.points << " fault points, " << r.broken << " broke ("
         << r.brokenBesidesBusy << " besides the busy flag, " << r.brokenAfterRerun
         << " after the re-run: " << r.twice << " holding something twice, " << r.lasting
         << " with other lasting damage)";
  if (r.notReached > 0) report << ", " << r.notReached << " not reached";
  if (r.known > 0) report << ", " << r.known << " ended in a known other end";
  report << "\n";
  for (const auto& [key, f] : r.findings) {
    report << "  " << key << ": " << f.runs << " runs\n";
    for (const std::string& line : f.first) report << "    " << line << "\n";
  }
  if (Set("ZELT_SWEEP_REPORT")) std::cout << report.str() << std::flush;
  EXPECT_GT(r.points, 0);
  EXPECT_LE(r.broken, Set("ZELT_SWEEP_STRICT") ? 0 : allowed) << report.str();
}

}  // namespace zelt::sweep
