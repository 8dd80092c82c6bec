/*
 * Runs the installed crashmail and crashwrite programs on a scratch directory and hands back as
 * bytes the files they leave. The Peer constructor lays out that directory and writes one settings
 * file, which each crashmail run then reads; the destructor deletes the tree. TossPacket and Scan
 * first clear the places they report on, then run the tool, collect its console text and log in
 * output, and read the results. RefusedPacket and Bad only look at what the latest toss left on
 * disk, so ask them before the next one.
 */
#include "crashmail.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_file.h"
#include "run_tool.h"

namespace zelt::crashmail {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrashmail = "/usr/bin/crashmail";
constexpr const char* kCrashwrite = "/usr/bin/crashwrite";

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// An area that cannot be opened gives an empty list, because an iterator built with an error code
// then starts at its end.
std::vector<TossedMessage> MessagesIn(const fs::path& area) {
  std::vector<TossedMessage> messages;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(area, ignored)) {
    if (entry.path().extension() != ".msg") continue;
    messages.push_back({entry.path().filename().string(), ReadHostFile(entry.path())});
  }
  // Directory order is unspecified, and text order would put "10.msg" before "2.msg". atoi reads
  // the leading digits and stops at the dot, so 2 comes before 10.
  std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
    return std::atoi(a.name.c_str()) < std::atoi(b.name.c_str());
  });
  return messages;
}

void EmptyDirectory(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
  fs::create_directories(path);
}

}  // namespace

bool Available() {
  return access(kCrashmail, X_OK) == 0 && access(kCrashwrite, X_OK) == 0;
}

// mkdtemp overwrites the six X in place, hence the modifiable string. The aka text needs at least
// one address: akas.at(0) throws on a blank one.
Peer::Peer(const std::string& aka, const std::string& netmailArea, const Options& options)
    : secure(!options.links.empty()) {
  std::string pattern = (fs::temp_directory_path() / "zelt-crashmail-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  dir = pattern;
  // All but "pkt" are named in the settings written below; "pkt" belongs to WritePacket.
  for (const char* sub : {"in", "out", "tmp", "netmail", "bad", "pkt"}) {
    fs::create_directories(dir + "/" + sub);
  }
  std::ostringstream prefs;
  prefs << "SYSOP \"Test Sysop\"\n"
        << "LOGFILE \"" << dir << "/crashmail.log\"\n"
        << "LOGLEVEL 6\n"
        << "DUPEFILE \"" << dir << "/dupes\" 200\n"
        << "DUPEMODE " << (options.dupeCheck ? "BAD" : "IGNORE") << "\n"
        << "DEFAULTZONE 2\n"
        << "INBOUND \"" << dir << "/in\"\n"
        << "OUTBOUND \"" << dir << "/out\"\n"
        << "TEMPDIR \"" << dir << "/tmp\"\n"
        << "CREATEPKTDIR \"" << dir << "/tmp\"\n"
        << "PACKETDIR \"" << dir << "/out\"\n"
        << "STATSFILE \"" << dir << "/crashmail.stats\"\n";
  std::vector<std::string> akas;
  std::istringstream words(aka);
  for (std::string word; words >> word;) {
    akas.push_back(word);
    prefs << "AKA " << word << "\n";
  }
  const std::string& main = akas.at(0);
  prefs << "DOMAIN \"FidoNet\"\n";
  if (netmailArea.empty()) {
    prefs << "NOROUTE\n";
  } else {
    // The first match routes: each other zone from its first address, the rest from the main.
    std::vector<std::string> zones{main.substr(0, main.find(':'))};
    for (const std::string& address : akas) {
      const std::string zone = address.substr(0, address.find(':'));
      if (std::find(zones.begin(), zones.end(), zone) != zones.end()) continue;
      zones.push_back(zone);
      prefs << "ROUTE \"" << zone << ":*/*.*\" \"*:*/*.*\" " << address << "\n";
    }
    prefs << "ROUTE \"*:*/*.*\" \"*:*/*.*\" " << main << "\n"
          << "MSG_HIGHWATER\n"
          << "ALLOWKILLSENT\n";
  }
  for (const Link& link : options.links) {
    prefs << "NODE " << link.address << " \"\" \"" << link.password << "\"\n";
  }
  prefs << "NETMAIL \"NETMAIL\" " << main << " MSG \""
        << (netmailArea.empty() ? dir + "/netmail" : netmailArea) << "\"\n"
        << "AREA \"BAD\" " << main << " MSG \"" << dir << "/bad\"\n";
  WriteFile(dir + "/crashmail.prefs", prefs.str());
}

Peer::~Peer() {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// Clearing "in" and "bad" as well as the netmail area keeps RefusedPacket and Bad from seeing an
// earlier toss.
std::vector<TossedMessage> Peer::TossPacket(const std::string& packetBytes) {
  EmptyDirectory(dir + "/netmail");
  EmptyDirectory(dir + "/bad");
  EmptyDirectory(dir + "/in");
  // The tosser takes a file for a packet only by a name of eight hex digits and ".pkt".
  const std::string packet = dir + "/in/0000abcd.pkt";
  WriteFile(packet, packetBytes);
  std::error_code ignored;
  fs::remove(dir + "/crashmail.log", ignored);
  std::vector<std::string> args = {kCrashmail, "SETTINGS", dir + "/crashmail.prefs", "TOSSFILE",
                                   packet};
  if (!secure) args.push_back("NOSECURITY");
  // The exit status only goes into the output text. Callers judge the run by the messages returned
  // and print output when those are not what they expect.
  const int status = RunTool(dir, args, dir + "/output.txt");
  output = "crashmail status " + std::to_string(status) + "\n" + ReadHostFile(dir + "/output.txt") +
           ReadHostFile(dir + "/crashmail.log");
  return MessagesIn(dir + "/netmail");
}

std::vector<ExportedPacket> Peer::Scan() {
  // Mail for another zone than the main one goes to that zone's outbound, "out.015" for 21.
  std::vector<fs::path> outbounds;
  std::error_code ignored;
  // The paths are gathered first and deleted afterwards, so the directory does not change under
  // the iterator.
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    // The dot in the prefix matters: "out" alone would also match output.txt and the main
    // outbound.
    if (entry.path().filename().string().starts_with("out.")) outbounds.push_back(entry.path());
  }
  for (const fs::path& other : outbounds) fs::remove_all(other, ignored);
  EmptyDirectory(dir + "/out");
  fs::remove(dir + "/crashmail.log", ignored);
  const int status =
      RunTool(dir, {kCrashmail, "SETTINGS", dir + "/crashmail.prefs", "SCAN"}, dir + "/output.txt");
  output = "crashmail status " + std::to_string(status) + "\n" + ReadHostFile(dir + "/output.txt") +
           ReadHostFile(dir + "/crashmail.log");
  std::vector<ExportedPacket> packets;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
    // The walk covers the whole scratch directory, so the first path component decides whether a
    // file lies in an outbound.
    const fs::path below = fs::relative(entry.path(), dir);
    const std::string top = below.begin()->string();
    if (!entry.is_regular_file() || (top != "out" && !top.starts_with("out."))) continue;
    // Names in the main outbound drop the "out/" part, while those of other zones keep their
    // directory, so equal file names in two outbounds stay apart.
    const fs::path name = top == "out" ? fs::relative(entry.path(), dir + "/out") : below;
    packets.push_back({name.string(), ReadHostFile(entry.path())});
  }
  std::sort(packets.begin(), packets.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return packets;
}

bool Peer::RefusedPacket() const {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir + "/in", ignored)) {
    if (entry.path().extension() == ".bad") return true;
  }
  return false;
}

std::vector<TossedMessage> Peer::Bad() const {
  return MessagesIn(dir + "/bad");
}

// Gives an empty string when crashwrite left no packet. "pkt" is emptied first, so a packet found
// there comes from this run.
std::string Peer::WritePacket(const Letter& letter) {
  EmptyDirectory(dir + "/pkt");
  WriteFile(dir + "/letter.txt", letter.text);
  std::vector<std::string> args = {kCrashwrite,     "DIR",      dir + "/pkt",       "FROMNAME",
                                   letter.fromName, "FROMADDR", letter.fromAddress, "TONAME",
                                   letter.toName,   "TOADDR",   letter.toAddress,   "SUBJECT",
                                   letter.subject,  "TEXT",     dir + "/letter.txt"};
  if (letter.fileAttach) args.push_back("FILEATTACH");
  const int status = RunTool(dir, args, dir + "/output.txt");
  output = "crashwrite status " + std::to_string(status) + "\n" + ReadHostFile(dir + "/output.txt");
  for (const auto& entry : fs::directory_iterator(dir + "/pkt")) {
    if (entry.path().extension() == ".pkt") return ReadHostFile(entry.path());
  }
  return {};
}

std::vector<TossedMessage> Peer::TossLetter(const Letter& letter) {
  const std::string packet = WritePacket(letter);
  if (packet.empty()) return {};
  // TossPacket replaces output, so crashwrite's part is saved and put back in front. Without a
  // packet the toss is skipped and output stays crashwrite's alone.
  const std::string written = output;
  std::vector<TossedMessage> messages = TossPacket(packet);
  output = written + output;
  return messages;
}

}  // namespace zelt::crashmail
