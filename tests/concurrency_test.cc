// ZELT beside a live mailer and tosser: each mode run over a small hub while a peer acts
// right before one file operation N of the run, for every N in turn. The peer raises or
// drops station flags, sends from a box (its line leaves the list, its file goes), writes an
// attach message, moves a file out of PASS, or answers the next flag ZELT puts in place for a
// station with its own at once. Checked after the round, and after a clean
// -SCAN: a box whose station's flag stood before ZELT held its own flag for the station is
// left as it stood; what the mailer took out of a list stays out, what it kept stays in; no
// list holds a NUL; every attached file still there is listed once or still with its
// message, and every listed file exists (a mailer that sends from a box while ZELT's flag for
// the station stands is on its own); a file sent to two downlinks is listed for both.
//
// ZELT_CONCURRENCY_REPORT=1 prints, per mode and action, the points and the runs that broke
// a rule, with the first few of each.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/zelt.h"
#include "base_files.h"
#include "fido/address.h"
#include "fido/box_name.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using testing_base::ListOf;
using testing_base::Record;

const FidoAddress kD1{2, 5020, 1, 0};  // has a NODE line: its files are copied into its box
const FidoAddress kD2{2, 5020, 2, 0};  // no NODE line: PASS files go into NEW
const FidoAddress kD3{2, 5020, 3, 0};
const FidoAddress kD4{2, 5020, 4, 0};  // a directory of its own: plain netmail goes there
const FidoAddress kStations[] = {kD1, kD2, kD4};
constexpr int kStationCount = static_cast<int>(std::size(kStations));
const std::string kOwn4 = "C:\\OWN4\\";

std::string Box(const FidoAddress& a) {
  return std::string(kBoxes) + BoxName(a);
}
std::string ListIn(const std::string& box) {
  return box + "\\tobesent.$$$";
}
std::string BaseOf(const FidoAddress& a) {
  return std::string(kBase) + BoxName(a);
}

const std::string kX = std::string(kPass) + "X.ZIP";  // for both downlinks
const std::string kY = std::string(kPass) + "Y.ZIP";  // for D1; the peer may move it away
const std::string kArchive = "C:\\ARCHIVE\\";
const std::string kHandover = "C:\\HANDOVER\\";

struct AttachMessage {
  std::string name;
  FidoAddress to;
  std::vector<std::string> files;
};

std::string Packet(const FidoAddress& to, const std::vector<std::string>& dates) {
  const auto header = EncodePacketHeader(NewPacketHeader(kOurNode, to, HostDate{}, HostTime{}));
  std::string bytes(header.begin(), header.end());
  for (const std::string& date : dates) {
    PacketMessage m;
    m.header.messageType = kPackedMessageType;
    m.header.origNode = kOurNode.node;
    m.header.destNode = to.node;
    m.header.origNet = kOurNode.net;
    m.header.destNet = to.net;
    m.header.dateTime = date;
    m.toUserName = "Sysop";
    m.fromUserName = "Filer";
    m.subject = "Files";
    m.text = "Letter of " + date + "\r";
    bytes += EncodePacketMessage(m);
  }
  return bytes + std::string(2, '\0');
}

void Attach(NodeTree& tree, const AttachMessage& m, const std::string& robot) {
  std::string subject;
  for (const std::string& f : m.files) subject += (subject.empty() ? "" : " ") + f;
  WriteMessage(tree, m.name, AttachHeader(robot, subject, m.to),
               "Letter of " + m.name + "\r" + std::string(1, '\0'));
}

const AttachMessage kLateMessage{"9.MSG", kD1, {kX}};

// The hub: D1 and D2 with waiting, old and sent attaches and box packets, D3 with a due
// bundle, and attach messages for all three.
std::vector<AttachMessage> BuildHub(NodeTree& tree) {
  tree.WriteConfig(
      "ROBOT Filer\r\nROBOT ~Packer\r\nNODE 2:5020/1 -F10\r\nNODE 2:5020/4 C:\\OWN4\r\n"
      "KEEP_FILES 10\r\n");
  tree.MakeDir(kOwn4);
  tree.MakeDir(kArchive);
  tree.MakeDir(kHandover);
  const std::string box1 = Box(kD1), box2 = Box(kD2), hold2 = box2 + "H";
  const int32_t today = testing_base::kToday;
  tree.Write(box1 + "\\ZELT\\A1.ZIP", "a1");
  tree.Write(box1 + "\\ZELT\\B1.ZIP", "b1");
  tree.Write(ListIn(box1), ListOf({"^" + box1 + "\\ZELT\\A1.ZIP", "^" + box1 + "\\ZELT\\B1.ZIP"}));
  tree.Write(BaseOf(kD1), Record(today - 2, "^" + box1 + "\\ZELT\\A1.ZIP") +
                              Record(today - 20, "^" + box1 + "\\ZELT\\B1.ZIP"));
  tree.Write(box2 + "\\ZELT\\KEEP2.ZIP", "keep2");
  tree.Write(box2 + "\\ZELT\\OLD2.ZIP", "old2");
  tree.Write(box2 + "\\ZELT\\SENT2.ZIP", "sent2");
  tree.Write(box2 + "\\58zelt58.pkt", Packet(kD2, {"01 Dec 26  10:00:00", "22 Dec 26  09:00:00"}));
  tree.Write(ListIn(box2), ListOf({"^" + box2 + "\\58ZELT58.PKT", "^" + box2 + "\\ZELT\\KEEP2.ZIP",
                                   "^" + box2 + "\\ZELT\\OLD2.ZIP"}));
  tree.Write(BaseOf(kD2), Record(today - 1, "^" + box2 + "\\ZELT\\KEEP2.ZIP") +
                              Record(today - 20, "^" + box2 + "\\ZELT\\OLD2.ZIP") +
                              Record(today - 3, "^" + box2 + "\\ZELT\\SENT2.ZIP"));
  tree.Write(hold2 + "\\ZELT\\H2.ZIP", "h2");
  tree.Write(hold2 + "\\58zelt58.pkt", Packet(kD2, {"01 Dec 26  10:00:00"}));
  tree.Write(ListIn(hold2),
             ListOf({"^" + hold2 + "\\58ZELT58.PKT", "^" + hold2 + "\\ZELT\\H2.ZIP"}));
  tree.Write(BaseOf(kD2) + "H", Record(today - 2, "^" + hold2 + "\\ZELT\\H2.ZIP"));

  tree.Write(kX, "x");
  tree.Write(kY, "y");
  tree.Write(std::string(kOutbound) + "0000FFFF.MO0", "bundle");
  const std::vector<AttachMessage> messages = {
      {"1.MSG", kD2, {kX}},
      {"2.MSG", kD1, {kY}},
      {"3.MSG", kD3, {std::string(kOutbound) + "0000FFFF.MO0"}}};
  Attach(tree, messages[0], "Filer");
  Attach(tree, messages[1], "Filer");
  Attach(tree, messages[2], "Packer");
  // Plain netmail from afar for D4, packed into its own directory.
  WriteMessage(tree, "4.MSG", NetmailHeader("Ivan", "Sysop", "Plain", {2, 5030, 7, 0}, kD4, 0),
               std::string("Plain letter\r") + '\0');
  return messages;
}

// The files under a station's boxes, by host path.
using BoxFiles = std::map<std::string, std::string>;

BoxFiles BoxesOf(NodeTree& tree, const FidoAddress& a) {
  BoxFiles files;
  std::vector<std::string> boxes = {Box(a), Box(a) + "H"};
  if (a == kD4) boxes.push_back(kOwn4.substr(0, kOwn4.size() - 1));
  for (const std::string& box : boxes) {
    const fs::path dir = tree.HostPath(box);
    std::error_code error;
    if (!fs::is_directory(dir, error)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file())
        files[e.path().string()] = tree.Read(box + e.path().string().substr(dir.string().size()));
    }
  }
  return files;
}

// Names on disk are matched as the host matches them, without regard to case.
bool Exists(NodeTree& tree, const std::string& path) {
  FindEntry entry;
  const int status = tree.host.FindFirst(path, kAttrNormal, entry);
  tree.host.FindClose(entry);
  return status == 0;
}

std::vector<std::string> ListLines(NodeTree& tree, const std::string& list) {
  std::vector<std::string> lines;
  if (!tree.Exists(list)) return lines;
  const std::string bytes = tree.Read(list);
  size_t from = 0;
  for (size_t end; (end = bytes.find("\r\n", from)) != std::string::npos; from = end + 2) {
    lines.push_back(bytes.substr(from, end - from));
  }
  if (from < bytes.size()) lines.push_back(bytes.substr(from));
  return lines;
}

// The flags in FLAGS of a station with one of the extensions, upper case.
bool FlagStands(NodeTree& tree, const FidoAddress& a, const std::set<std::string>& extensions) {
  const std::string stem = AddressHashName(a);
  for (const std::string& name : tree.List(kFlags)) {
    const std::string upper = ToUpper(name);
    const size_t dot = upper.find('.');
    if (upper.substr(0, dot) != stem) continue;
    if (extensions.count(dot == std::string::npos ? "" : upper.substr(dot + 1)) > 0) return true;
  }
  return false;
}

std::string PeerFlag(const FidoAddress& a) {
  return std::string(kFlags) + AddressHashName(a) + ".BSY";
}

// The mailer's flag for a station made in the stamp tick of ZELT's last change to FLAGS:
// the directory's time stays what that change left.
void RaiseInTheSameTick(NodeTree& tree, const FidoAddress& a) {
  const fs::path flags = tree.HostPath(kFlags);
  const fs::file_time_type tick = fs::last_write_time(flags);
  tree.Write(PeerFlag(a), "mailer");
  fs::last_write_time(flags, tick);
}

// ZELT's flags of a station: the scan's node list and the flag of a mode at work.
const std::set<std::string> kZeltFlags = {"\x60KQ", "\x60ZL"};

// kRaiseAfterLock: from step N on, the mailer answers the next flag ZELT puts in place for a
// station with its own busy flag for it, at once, before ZELT's next file operation.
enum class Action {
  kRaise,
  kDrop,
  kSend,
  kConnectAndSend,
  kWriteMessage,
  kMovePass,
  kRaiseAfterLock
};

struct ActionCase {
  const char* name;
  Action action;
};

// The mailer sends the first file of a station's normal list: the line goes (the list written
// anew in place, as the mailer does), and a "^" file with it.
std::string SendFirst(NodeTree& tree, const FidoAddress& a) {
  const std::string list = ListIn(Box(a));
  std::vector<std::string> lines = ListLines(tree, list);
  auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("58ZELT58.PKT") == std::string::npos;
  });
  if (it == lines.end()) return "";
  const std::string sent = *it;
  lines.erase(it);
  fs::resize_file(tree.HostPath(list), 0);
  tree.Write(list, ListOf(lines));
  if (sent.starts_with("^")) fs::remove(tree.HostPath(sent.substr(1)));
  return sent;
}

struct Round {
  std::vector<std::string> breaches;  // one line per rule broken
};

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  bool scans;
};

std::string Joined(const std::vector<std::string>& v) {
  std::string text;
  for (const std::string& s : v) text += (text.empty() ? "" : ", ") + s;
  return text;
}

class Hub {
 public:
  Hub(const ModeCase& mode, Action action, int64_t at) : mode_(mode), action_(action), at_(at) {}

  // Runs the mode with the peer acting at step at_ (0: never), then a clean -SCAN.
  Round Play(const std::map<std::string, std::vector<std::string>>* cleanLists,
             int64_t* steps = nullptr) {
    NodeTree tree(Parent());
    std::vector<AttachMessage> messages = BuildHub(tree);
    // FLAGS as a running node has it, unchanged for a while: names ZELT read there need no
    // new read while only its own changes move the directory.
    fs::last_write_time(tree.HostPath(kFlags),
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    if (action_ == Action::kDrop || action_ == Action::kSend) {
      for (const FidoAddress& a : kStations) tree.Write(PeerFlag(a), "mailer");
    }
    struct Watch {
      std::optional<BoxFiles> frozen;
      bool checked = false;
    };
    std::map<int, Watch> watch;
    std::map<int, std::string> sent;  // by station, the line the mailer took out
    std::map<int, std::vector<std::string>> kept;
    std::map<int, bool> zeltHeld;
    Round round;
    auto breach = [&](const std::string& rule) {
      if (std::find(round.breaches.begin(), round.breaches.end(), rule) == round.breaches.end()) {
        round.breaches.push_back(rule);
      }
    };
    auto look = [&](bool end) {
      for (int i = 0; i < kStationCount; ++i) {
        const FidoAddress& a = kStations[i];
        Watch& w = watch[i];
        const bool peer = tree.Exists(PeerFlag(a));
        if (!w.frozen && !w.checked && peer && !FlagStands(tree, a, kZeltFlags)) {
          w.frozen = BoxesOf(tree, a);
        }
        if (w.frozen && (!peer || end)) {
          if (BoxesOf(tree, a) != *w.frozen) breach("box of an online station changed");
          w.frozen.reset();
          w.checked = true;
        }
      }
    };
    std::map<int, bool> locked;  // by station, whether ZELT's flag stood at the last look
    bool answered = false;
    tree.host.peer = [&](int64_t step) {
      if (step == at_) {
        Act(tree, messages, sent, kept, zeltHeld);
        // What the mailer itself did to a box is where the box now stands.
        for (auto& [i, w] : watch) {
          if (w.frozen) w.frozen = BoxesOf(tree, kStations[i]);
        }
      }
      for (int i = 0; i < kStationCount; ++i) {
        const bool now = FlagStands(tree, kStations[i], {"\x60ZL"});
        // ZELT's flag came with the operation just made: the mailer's follows it at once, and
        // ZELT's look after its lock must find it and leave the box as it stands.
        if (action_ == Action::kRaiseAfterLock && at_ > 0 && step >= at_ && !answered && now &&
            !locked[i]) {
          answered = true;
          RaiseInTheSameTick(tree, kStations[i]);
          watch[i].frozen = BoxesOf(tree, kStations[i]);
        }
        locked[i] = now;
      }
      look(false);
    };
    tree.host.CountFromHere();
    Run(tree.host, mode_.args);
    tree.host.peer = nullptr;
    if (steps != nullptr) *steps = tree.host.Steps();
    look(true);

    for (int i = 0; i < kStationCount; ++i) {
      const FidoAddress& a = kStations[i];
      for (const std::string& box : {Box(a), Box(a) + "H"}) {
        if (tree.Exists(ListIn(box)) && tree.Read(ListIn(box)).find('\0') != std::string::npos) {
          breach("NUL in a list");
        }
      }
      const std::vector<std::string> now = ListLines(tree, ListIn(Box(a)));
      auto has = [&](const std::string& l) { return std::count(now.begin(), now.end(), l) > 0; };
      if (sent.count(i) > 0 && !sent[i].empty() && has(sent[i]) && !zeltHeld[i]) {
        breach("a line the mailer removed is back");
      }
      if (cleanLists != nullptr) {
        const std::vector<std::string>& clean = cleanLists->at(ListIn(Box(a)));
        for (const std::string& l : kept[i]) {
          if (std::count(clean.begin(), clean.end(), l) > 0 && !has(l)) {
            breach("a line the mailer kept is lost");
          }
        }
      }
    }
    for (const FidoAddress& a : kStations) {
      if (FlagStands(tree, a, {"\x60ZL"})) breach("ZELT's flag left");
    }
    if (!mode_.scans) return round;

    // What waits in NETMAIL now is taken over by the next scan, with no peer about.
    for (const FidoAddress& a : kStations) fs::remove(tree.HostPath(PeerFlag(a)));
    Run(tree.host, {"-SCAN"});
    for (const AttachMessage& m : messages) {
      if (tree.Exists(std::string(kNetmail) + m.name)) {
        breach("message left after a clean scan");
        continue;
      }
      const std::string box = Box(m.to);
      const std::vector<std::string> lines = ListLines(tree, ListIn(box));
      for (const std::string& file : m.files) {
        const std::string name = file.substr(file.rfind('\\') + 1);
        int listed = 0;
        for (const std::string& l : lines) {
          if (l.ends_with("\\" + name)) ++listed;
        }
        // A file the peer took away before ZELT could copy it is listed nowhere.
        const bool gone = file == kY && !Exists(tree, box + "\\ZELT\\Y.ZIP");
        if (gone ? listed != 0 : listed != 1) breach("attached file not listed once");
      }
    }
    for (const FidoAddress& a : {kD1, kD2, kD3}) {
      // A mailer that sends from a box while ZELT's flag for the station stands can meet a
      // list rewrite that read the line it took out: the flag is there to keep it away.
      if ((a == kD1 && zeltHeld[0]) || (a == kD2 && zeltHeld[1])) continue;
      for (const std::string& box : {Box(a), Box(a) + "H"}) {
        for (const std::string& l : ListLines(tree, ListIn(box))) {
          const std::string path = l.starts_with("^") ? l.substr(1) : l;
          if (!Exists(tree, path)) breach("listed file missing");
        }
      }
    }
    const bool late = std::any_of(messages.begin(), messages.end(), [](const AttachMessage& m) {
      return m.name == kLateMessage.name;
    });
    if (late) {
      const auto d1 = ListLines(tree, ListIn(Box(kD1)));
      const auto d2 = ListLines(tree, ListIn(Box(kD2)));
      const bool both = std::count(d1.begin(), d1.end(), "^" + Box(kD1) + "\\ZELT\\X.ZIP") == 1 &&
                        std::count(d2.begin(), d2.end(), std::string(kNew) + "X.ZIP") == 1;
      if (!both) {
        breach("file for two downlinks not listed for both");
        if (std::getenv("ZELT_CONCURRENCY_DEBUG") != nullptr) {
          std::cout << "N=" << at_ << " D1: " << Joined(d1) << "\nD2: " << Joined(d2) << "\n"
                    << tree.LogText() << "\n";
        }
      }
    }
    return round;
  }

  // The lists of a run with no peer, by DOS path.
  static std::map<std::string, std::vector<std::string>> CleanLists(const ModeCase& mode,
                                                                    int64_t& steps) {
    NodeTree tree(Parent());
    BuildHub(tree);
    tree.host.CountFromHere();
    Run(tree.host, mode.args);
    steps = tree.host.Steps();
    std::map<std::string, std::vector<std::string>> lists;
    for (const FidoAddress& a : kStations) lists[ListIn(Box(a))] = ListLines(tree, ListIn(Box(a)));
    return lists;
  }

 private:
  void Act(NodeTree& tree, std::vector<AttachMessage>& messages, std::map<int, std::string>& sent,
           std::map<int, std::vector<std::string>>& kept, std::map<int, bool>& zeltHeld) {
    switch (action_) {
      case Action::kRaise:
        for (const FidoAddress& a : kStations) tree.Write(PeerFlag(a), "mailer");
        break;
      case Action::kDrop:
        for (const FidoAddress& a : kStations) fs::remove(tree.HostPath(PeerFlag(a)));
        break;
      case Action::kSend:
      case Action::kConnectAndSend:
        for (int i = 0; i < kStationCount; ++i) {
          const FidoAddress& a = kStations[i];
          zeltHeld[i] = FlagStands(tree, a, kZeltFlags);
          if (action_ == Action::kConnectAndSend) tree.Write(PeerFlag(a), "mailer");
          sent[i] = SendFirst(tree, a);
          kept[i] = ListLines(tree, ListIn(Box(a)));
        }
        break;
      case Action::kWriteMessage:
        Attach(tree, kLateMessage, "Filer");
        messages.push_back(kLateMessage);
        break;
      case Action::kMovePass:
        if (tree.Exists(kY)) fs::rename(tree.HostPath(kY), tree.HostPath(kArchive + "Y.ZIP"));
        break;
      case Action::kRaiseAfterLock:
        break;  // the peer answers ZELT's next flag itself
    }
  }

  static void Run(TestHost& host, const std::vector<std::string>& args) {
    std::vector<std::string> all{host.programPath};
    all.insert(all.end(), args.begin(), args.end());
    RunZelt(host, Flavour::kDos, all);
    host.CloseLeftHandles();
  }

  // Thousands of trees are made and dropped: a memory file system keeps that quick.
  static std::string Parent() {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path().string();
  }

  const ModeCase& mode_;
  Action action_;
  int64_t at_;
};

const ModeCase kModes[] = {
    {"Scan", {"-SCAN"}, true},
    {"Kill", {"-KILL"}, false},
    {"ScanKill", {"-SCAN", "-KILL"}, true},
    {"Move", {"-MOVE", "5020/2", "C:\\HANDOVER"}, false},
};

const ActionCase kActions[] = {
    {"RaiseFlags", Action::kRaise},
    {"DropFlags", Action::kDrop},
    {"SendWhileOnline", Action::kSend},
    {"ConnectAndSend", Action::kConnectAndSend},
    {"WriteMessage", Action::kWriteMessage},
    {"MovePassFile", Action::kMovePass},
    {"RaiseRightAfterZelt", Action::kRaiseAfterLock},
};

struct Case {
  const ModeCase* mode;
  const ActionCase* action;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.mode->name << c.action->name;
}

class Concurrency : public ::testing::TestWithParam<Case> {};

TEST_P(Concurrency, PeerAtEveryStep) {
  const Case& c = GetParam();
  int64_t steps = 0;
  const auto clean = Hub::CleanLists(*c.mode, steps);
  {
    const Round quiet = Hub(*c.mode, c.action->action, 0).Play(&clean);
    EXPECT_TRUE(quiet.breaches.empty()) << "without a peer: " << Joined(quiet.breaches);
  }
  std::map<std::string, std::vector<int64_t>> broken;
  int brokenRuns = 0;
  // A few steps more than a quiet run takes: the peer's work can make the run longer.
  for (int64_t n = 1; n <= steps + 5; ++n) {
    const Round r = Hub(*c.mode, c.action->action, n).Play(&clean);
    if (!r.breaches.empty()) ++brokenRuns;
    for (const std::string& b : r.breaches) broken[b].push_back(n);
  }
  std::ostringstream report;
  report << c.mode->name << c.action->name << ": " << steps + 5 << " points, " << brokenRuns
         << " broke\n";
  for (const auto& [rule, at] : broken) {
    report << "  " << rule << ": " << at.size() << " runs, first at N=";
    for (size_t i = 0; i < at.size() && i < 5; ++i) report << (i ? "," : "") << at[i];
    report << "\n";
  }
  const char* wanted = std::getenv("ZELT_CONCURRENCY_REPORT");
  if (wanted != nullptr && *wanted != '\0' && std::string(wanted) != "0") {
    std::cout << report.str() << std::flush;
  }
  EXPECT_EQ(brokenRuns, 0) << report.str();
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const ModeCase& m : kModes) {
    for (const ActionCase& a : kActions) {
      // Messages and PASS files matter only to a run that takes attaches over.
      if (!m.scans && (a.action == Action::kWriteMessage || a.action == Action::kMovePass))
        continue;
      cases.push_back({&m, &a});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Hub, Concurrency, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.mode->name) + p.param.action->name;
                         });

}  // namespace
}  // namespace zelt
