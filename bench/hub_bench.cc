// A hub-sized run: thousands of attach messages for hundreds of downlinks, then the modes
// that walk the whole base. Run by hand, with the console of the modes out of the way:
//   build/zelt_bench [nodes] [messages per node] >/dev/null
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fido/message.h"
#include "platform/posix_host.h"
#include "run/zelt.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string AttachMessage(int node, int number, bool arcmail) {
  zelt::MsgHeader header;
  header.fromUserName = arcmail ? "ArcMail" : "Allfix";
  header.toUserName = "SysOp";
  char subject[72];
  if (arcmail) {
    std::snprintf(subject, sizeof subject, "C:\\FIDO\\OUT\\%08X.TU%d", node * 64 + number % 64,
                  number % 10);
  } else {
    std::snprintf(subject, sizeof subject, "C:\\FIDO\\FILES\\F%04d%03d.ZIP", node, number % 1000);
  }
  header.subject = subject;
  header.dateTime = "22 Dec 26  09:30:00";
  header.origZone = 2;
  header.origNet = 5020;
  header.origNode = 52;
  header.destZone = 2;
  header.destNet = 5021;
  header.destNode = static_cast<int16_t>(node);
  header.attribute = 0x0190;
  auto bytes = zelt::EncodeMsgHeader(header);
  std::string text(bytes.begin(), bytes.end());
  text += "\x01INTL 2:5021/" + std::to_string(node) + " 2:5020/52\r";
  text += "Files for you.\r";
  text.push_back('\0');
  return text;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int nodes = argc > 1 ? std::atoi(argv[1]) : 300;
  const int perNode = argc > 2 ? std::atoi(argv[2]) : 60;
  fs::path root = fs::temp_directory_path() / "zelt-bench";
  fs::remove_all(root);
  fs::path c = root / "c";
  for (const char* dir : {"NETMAIL", "BOXES", "PACKETS", "PASS", "NEW", "TIC", "FLAGS", "BASE",
                          "OUT", "TMP", "FILES"}) {
    fs::create_directories(c / "FIDO" / dir);
  }
  fs::create_directories(c / "ZELT");
  WriteBytes(c / "ZELT" / "ZELT.CTL",
             "ADDRESS 2:5020/52\nNETMAIL C:\\FIDO\\NETMAIL\nFILEBOXES C:\\FIDO\\BOXES\n"
             "PACKETS C:\\FIDO\\PACKETS\nPASS C:\\FIDO\\PASS\nNEW C:\\FIDO\\NEW\n"
             "TIC C:\\FIDO\\TIC\nFLAGS C:\\FIDO\\FLAGS\nBASE C:\\FIDO\\BASE\n"
             "OUTBOUND C:\\FIDO\\OUT\nTMP C:\\FIDO\\TMP\nLOG C:\\FIDO\\ZELT.LOG\n"
             "FREESPACE 1\nROBOT Allfix\nROBOT ~ArcMail\nARC_SIZE 0\nSORT ARC\n"
             "KEEP_FILES 14\n");
  int number = 1;
  for (int node = 1; node <= nodes; ++node) {
    for (int i = 0; i < perNode; ++i) {
      bool arcmail = i % 4 == 0;
      if (arcmail) {
        char name[32];
        std::snprintf(name, sizeof name, "%08X.TU%d", node * 64 + i % 64, i % 10);
        WriteBytes(c / "FIDO" / "OUT" / name, std::string(2000, 'A'));
      }
      WriteBytes(c / "FIDO" / "NETMAIL" / (std::to_string(number++) + ".MSG"),
                 AttachMessage(node, i, arcmail));
    }
  }
  setenv("ZELT_DRIVE_C", c.c_str(), 1);
  std::fprintf(stderr, "%d nodes, %d messages\n", nodes, number - 1);

  const std::vector<std::vector<std::string>> runs = {
      {"-SCAN"}, {"-TOUCH"}, {"-VIEW", "2:5021/1"}, {"-CHECK"}, {"-KILL"}};
  std::vector<double> times;
  for (const auto& mode : runs) {
    zelt::PosixHost host;
    std::vector<std::string> args{"zelt", "C:\\ZELT\\ZELT.CTL"};
    args.insert(args.end(), mode.begin(), mode.end());
    auto start = std::chrono::steady_clock::now();
    int status = zelt::RunZelt(host, zelt::Flavour::kDos, args);
    times.push_back(Seconds(start));
    if (status != 0) std::fprintf(stderr, "%s gave %d\n", mode[0].c_str(), status);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    std::fprintf(stderr, "%-8s %8.3f s\n", runs[i][0].c_str(), times[i]);
  }
  fs::remove_all(root);
  return 0;
}
