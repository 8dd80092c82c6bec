/*
 * Builds the node trees that the benchmark runs on: directories, a ZELT.CTL, boxes, bases, lists
 * and attach messages, all from nothing. Each writer empties its root, lays down the node
 * skeleton, then adds its own content through DOS paths that one helper turns into host paths, so
 * the directory spelling is decided in a single place. The least work resolves its paths through
 * the same helper and must be given the spelling the tree was made with. File names are computed
 * from day, downlink and file number alone, which lets history, lists, TICs and messages refer to
 * the same file without a table.
 */
#include "hub_tree.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base_files.h"
#include "fido/box_name.h"
#include "fido/day_number.h"
#include "fido/message.h"
#include "store/attach_base.h"

namespace zelt::bench {

namespace fs = std::filesystem;

namespace {

// Makes no directories, so the parent must exist already. A failure seen here ends the whole
// process with status 2.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

// Has to agree with the C:\FIDO directories that MakeNode writes into the configuration.
const char* const kDirs[] = {"NETMAIL", "BOXES", "PACKETS", "PASS", "NEW",
                             "TIC",     "FLAGS", "BASE",    "OUT",  "TMP"};

// The paths inside ZELT.CTL stay in upper case whatever the spelling. extraConfig goes behind the
// last line, so it must consist of whole lines ending in CR LF.
void MakeNode(const fs::path& c, Spelling spelling, const std::string& extraConfig) {
  for (const char* dir : kDirs)
    fs::create_directories(HostPathOf(c, std::string("C:\\FIDO\\") + dir, spelling, false));
  fs::create_directories(HostPathOf(c, "C:\\ZELT", spelling, false));
  WriteBytes(HostPathOf(c, "C:\\ZELT\\ZELT.CTL", spelling),
             "ADDRESS 2:5020/52\r\nNETMAIL C:\\FIDO\\NETMAIL\\\r\nFILEBOXES C:\\FIDO\\BOXES\\\r\n"
             "PACKETS C:\\FIDO\\PACKETS\\\r\nPASS C:\\FIDO\\PASS\\\r\nNEW C:\\FIDO\\NEW\\\r\n"
             "TIC C:\\FIDO\\TIC\\\r\nFLAGS C:\\FIDO\\FLAGS\\\r\nBASE C:\\FIDO\\BASE\\\r\n"
             "OUTBOUND C:\\FIDO\\OUT\\\r\nTMP C:\\FIDO\\TMP\\\r\nLOG C:\\FIDO\\ZELT.LOG\r\n"
             "FREESPACE 1\r\nROBOT Allfix\r\nROBOT ~ArcMail\r\nARC_SIZE 0\r\n" +
                 extraConfig);
}

// File i of the day daysAgo days back, as the file-echo processor names it.
std::string EchoFileName(int daysAgo, int i) {
  char name[32];
  // Day 3, file 12 gives F0300012.ZIP. The name keeps to eight characters up to day 99 and file
  // 99999.
  std::snprintf(name, sizeof name, "F%02d%05d.ZIP", daysAgo, i);
  return name;
}

bool IsHoldFile(const HubShape& shape, int i) {
  // The first holdPercent of each hundred: at 25, files 0 to 24 and 100 to 124. It depends on i
  // alone, so history and today's mail put a file on the same side.
  return i % 100 < shape.holdPercent;
}

std::string AttachMessage(const std::string& robot, const std::string& subject, int node, bool hold,
                          bool letter) {
  MsgHeader header;
  header.fromUserName = robot;
  header.toUserName = "SysOp";
  header.subject = subject;
  header.dateTime = "23 Dec 26  09:30:00";
  header.origZone = 2;
  header.origNet = kHubNet;
  header.origNode = kHubNode;
  header.destZone = 2;
  header.destNet = kDownlinkNet;
  header.destNode = static_cast<int16_t>(node);
  header.attribute = static_cast<uint16_t>(kAttrFileAttached | kAttrKillSent | kAttrLocal |
                                           (hold ? kAttrHoldForPickup : 0));
  auto bytes = EncodeMsgHeader(header);
  std::string text(bytes.begin(), bytes.end());
  // The hex escape ends at the I, which is no hex digit. The least work skips lines starting with
  // this byte and takes what follows as the letter, so a message without a letter adds nothing to
  // a packet.
  text += "\x01INTL 2:5021/" + std::to_string(node) + " 2:5020/52\r";
  if (letter) text += "New files in the echo you read.\r";
  text.push_back('\0');
  return text;
}

// A day code other than today's, so that the scan takes the bundles over at once.
std::string BundleDayCode() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Tomorrow's weekday: Saturday, 6, wraps round to Sunday, 0.
  return DayCode((local.tm_wday + 1) % 7);
}

// A TIC of file i of the day daysAgo days back for downlink d.
std::string TicName(int daysAgo, int d, int i) {
  char name[32];
  // Day 1, downlink 20, file 499 gives 011401F3.TIC; the downlink is part of the name because each
  // one gets its own TIC.
  std::snprintf(name, sizeof name, "%02X%02X%04X.TIC", daysAgo, d, i);
  return name;
}

}  // namespace

std::string Spelled(const std::string& upper, Spelling spelling) {
  if (spelling == Spelling::kUpper) return upper;
  std::string name = upper;
  // Mixed: the first letter of the name, and of a known word inside it, stays upper.
  bool first = true;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool letter = name[i] >= 'A' && name[i] <= 'Z';
    // Compared with upper, not name, whose earlier letters are already lowered by then: NETMAIL
    // becomes NetMail, BOXES becomes Boxes.
    const bool keep = spelling == Spelling::kMixed && letter &&
                      (first || (upper.compare(0, 7, "NETMAIL") == 0 && i == 3));
    if (letter && !keep) name[i] = static_cast<char>(name[i] - 'A' + 'a');
    if (letter) first = false;
  }
  return name;
}

// With kLower, C:\FIDO\NETMAIL\1.MSG under /t/c gives /t/c/fido/netmail/1.MSG; with lastIsFile
// false the last name is respelled too. Empty components, as from a doubled backslash, are
// dropped.
std::string HostPathOf(const std::string& c, const std::string& dos, Spelling spelling,
                       bool lastIsFile) {
  std::string path = c;
  size_t at = 3;  // behind "C:\"
  while (at < dos.size()) {
    size_t end = dos.find('\\', at);
    const bool last = end == std::string::npos;
    if (last) end = dos.size();
    const std::string name = dos.substr(at, end - at);
    if (!name.empty()) path += "/" + (last && lastIsFile ? name : Spelled(name, spelling));
    at = end + 1;
  }
  return path;
}

int32_t TodayNumber() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_mon counts from 0 and tm_year from 1900.
  return DayNumber(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}

std::string BoxNameOf(int node, bool hold) {
  FidoAddress address{2, kDownlinkNet, static_cast<int16_t>(node), 0};
  return BoxName(address) + (hold ? "H" : "");
}

long WriteHubTree(const std::string& root, const HubShape& shape) {
  fs::remove_all(root);
  const fs::path c = fs::path(root) / "c";
  MakeNode(c, shape.spelling,
           "SORT " + shape.sort + "\r\nKEEP_FILES " + std::to_string(shape.keepFiles) + "\r\n" +
               (shape.nosync ? "NOSYNC\r\n" : ""));
  const Spelling spelling = shape.spelling;
  auto host = [&](const std::string& dos, bool file = true) {
    return HostPathOf(c, dos, spelling, file);
  };
  const int32_t today = TodayNumber();
  const std::string payload(1000, 'Z');

  // History: every day's files lie in NEW, each recorded in every downlink's base with the
  // TIC that went with it, a "^" file in the box as the file-echo processor hands it to a
  // downlink with a NODE line (the mailer deletes it once sent); the lines of yesterday's
  // files and TICs still wait in the lists, and only those TICs are still there.
  for (int k = 1; k <= shape.days; ++k) {
    for (int i = 0; i < shape.filesPerDay; ++i)
      WriteBytes(host("C:\\FIDO\\NEW\\" + EchoFileName(k, i)), payload);
  }
  for (int d = 1; d <= shape.downlinks; ++d) {
    // Each file falls into exactly one of the two passes, so a downlink's normal and hold bases
    // never share a record.
    for (bool hold : {false, true}) {
      const std::string name = BoxNameOf(d, hold);
      const std::string box = "C:\\FIDO\\BOXES\\" + name;
      std::string base;
      std::string list;
      // Oldest day first, so the dates rise through the base as if it had been appended to daily.
      for (int k = shape.days; k >= 1; --k) {
        for (int i = 0; i < shape.filesPerDay; ++i) {
          if (IsHoldFile(shape, i) != hold) continue;
          const std::string entry = "C:\\FIDO\\NEW\\" + EchoFileName(k, i);
          const std::string tic = box + "\\" + TicName(k, d, i);
          base += testing_base::Record(today - k, entry, 0);
          base += testing_base::Record(today - k, "^" + tic, 0);
          // Only yesterday's entries are listed. LeastKill keeps a record only if it is both
          // recent and listed, so with 14 days of history it frees days 2 to 14 and keeps day 1.
          if (k == 1) {
            list += entry + "\r\n^" + tic + "\r\n";
            fs::create_directories(host(box, false));
            WriteBytes(host(tic), "Area FILES\r\nFile " + EchoFileName(k, i) + "\r\n");
          }
        }
      }
      // At 0 percent on hold the hold pass ends here, leaving neither a hold base nor a hold box.
      if (base.empty()) continue;
      WriteBytes(host("C:\\FIDO\\BASE\\" + name), base);
      fs::create_directories(host(box, false));
      if (!list.empty()) WriteBytes(host(box + "\\tobesent.$$$"), list);
    }
  }
  if (!shape.todaysMail) return 0;

  // Today: each file in PASS goes to every downlink with a TIC of its own, one message each,
  // in the order a file-echo processor writes them; then the arcmail packer's bundles.
  long number = 0;
  for (int i = 0; i < shape.filesPerDay; ++i) {
    const std::string file = EchoFileName(0, i);
    WriteBytes(host("C:\\FIDO\\PASS\\" + file), payload);
    // The inner loop runs over downlinks, so one downlink's messages lie scattered: with 20 of
    // them, the first gets 1.MSG, 21.MSG, 41.MSG. The PASS file is written once and shared by all
    // of them.
    for (int d = 1; d <= shape.downlinks; ++d) {
      const std::string tic = TicName(0, d, i);
      WriteBytes(host("C:\\FIDO\\TIC\\" + tic), "Area FILES\r\nFile " + file + "\r\n");
      const std::string subject = "C:\\FIDO\\PASS\\" + file + " C:\\FIDO\\TIC\\" + tic;
      WriteBytes(host("C:\\FIDO\\NETMAIL\\" + std::to_string(++number) + ".MSG"),
                 AttachMessage("Allfix", subject, d, IsHoldFile(shape, i), shape.letters));
    }
  }
  const std::string dayCode = BundleDayCode();
  for (int d = 1; d <= shape.downlinks; ++d) {
    for (int j = 0; j < shape.arcmailPerNode; ++j) {
      char bundle[32];
      // Bundle 13 for downlink 2 is 00020001 with the day code and 3 as extension: the tens go
      // into the name, since the extension has room for one digit.
      std::snprintf(bundle, sizeof bundle, "%04X%04X.%s%d", d, j / 10, dayCode.c_str(), j % 10);
      WriteBytes(host(std::string("C:\\FIDO\\OUT\\") + bundle), std::string(2000, 'A'));
      WriteBytes(
          host("C:\\FIDO\\NETMAIL\\" + std::to_string(++number) + ".MSG"),
          AttachMessage("ArcMail", std::string("C:\\FIDO\\OUT\\") + bundle, d, false, false));
    }
  }
  return number;
}

void WriteTouchTree(const std::string& root, int lines, Spelling spelling) {
  fs::remove_all(root);
  const std::string c = root + "/c";
  MakeNode(c, spelling, "KEEP_FILES 14\r\n");
  const std::string box = "C:\\FIDO\\BOXES\\" + BoxNameOf(1, false);
  std::string list;
  for (int i = 0; i < lines; ++i)
    list += "C:\\FIDO\\NEW\\" + EchoFileName(i / 100000, i % 100000) + "\r\n";
  fs::create_directories(HostPathOf(c, box, spelling, false));
  WriteBytes(HostPathOf(c, box + "\\tobesent.$$$", spelling), list);
  WriteBytes(HostPathOf(c, "C:\\FIDO\\BASE\\" + BoxNameOf(1, false), spelling), "");
}

void CopyTree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  // Makes the directory to itself but not its parent, and throws on failure.
  fs::copy(from, to, fs::copy_options::recursive);
}

}  // namespace zelt::bench
