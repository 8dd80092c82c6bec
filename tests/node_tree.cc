/*
 * Lays out a throwaway node on the host's disk and runs the program on it, either in this process
 * through Run or as a separate process through StartProgram. Tests name files in DOS form and
 * HostPath turns these into paths below root, while the program finds the same files through the
 * ZELT_DRIVE_ variables. WriteConfig must come before Context, which reads the configuration and
 * opens the log. Everything below root goes when the object is destroyed.
 */
#include "node_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/zelt.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "fido/day_number.h"
#include "host_file.h"
#include "run/console.h"

namespace zelt {

namespace fs = std::filesystem;

namespace {

std::string MakeTempRoot(const fs::path& parent) {
  // mkdtemp replaces the X's in this very string, so after the call pattern holds the real
  // directory name.
  std::string pattern = (parent / "zelt-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  fs::create_directories(pattern + "/c");
  return pattern;
}

}  // namespace

NodeTree::NodeTree() : NodeTree(fs::temp_directory_path().string()) {}

NodeTree::NodeTree(const std::string& parent) : NodeTree(parent, PosixCalls{}) {}

NodeTree::NodeTree(const std::string& parent, PosixCalls calls)
    : root(MakeTempRoot(parent)), host(root + "/c", std::move(calls)) {
  // Must name the same directory as HostPath does, or the tests and the program would look at
  // different files.
  host.env["ZELT_DRIVE_C"] = root + "/c";
  for (const char* dir : {kNetmail, kBoxes, kPackets, kPass, kNew, kTic, kFlags, kBase, kOutbound,
                          kTmp, "C:\\ZELT\\"}) {
    MakeDir(dir);
  }
}

NodeTree::~NodeTree() {
  std::error_code ignored;
  // The error_code form does not throw, so a directory that cannot be removed does not end the
  // tests from within a destructor.
  fs::remove_all(root, ignored);
}

std::string NodeTree::StandardConfig() {
  return "; test node\r\n"
         "ADDRESS 2:5020/52\r\n"
         "NETMAIL C:\\FIDO\\NETMAIL\\\r\n"
         "FILEBOXES C:\\FIDO\\BOXES\\\r\n"
         "PACKETS C:\\FIDO\\PACKETS\\\r\n"
         "PASS C:\\FIDO\\PASS\\\r\n"
         "NEW C:\\FIDO\\NEW\\\r\n"
         "TIC C:\\FIDO\\TIC\\\r\n"
         "FLAGS C:\\FIDO\\FLAGS\\\r\n"
         "BASE C:\\FIDO\\BASE\\\r\n"
         "OUTBOUND C:\\FIDO\\OUT\\\r\n"
         "TMP C:\\FIDO\\TMP\\\r\n"
         "LOG C:\\FIDO\\ZELT.LOG\r\n"
         "FREESPACE 1\r\n";
}

std::string NodeTree::HostPath(const std::string& dosPath) const {
  std::string rest = dosPath;
  // Only drive C is taken off: "D:\X" would become <root>/c/D:/X. Letter case is left alone, so on
  // a case-sensitive disk a test must spell a name as it was written.
  if (rest.size() >= 2 && (rest[0] == 'C' || rest[0] == 'c') && rest[1] == ':') {
    rest = rest.substr(2);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (!rest.empty() && rest[0] == '/') rest = rest.substr(1);
  return root + "/c/" + rest;
}

void NodeTree::Write(const std::string& dosPath, const std::string& bytes) {
  fs::path path = HostPath(dosPath);
  // An ofstream creates no directories, so the parents have to exist before it opens the file.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string NodeTree::Read(const std::string& dosPath) const {
  return ReadHostFile(HostPath(dosPath));
}

bool NodeTree::Exists(const std::string& dosPath) const {
  return fs::exists(HostPath(dosPath));
}

void NodeTree::MakeDir(const std::string& dosPath) {
  fs::create_directories(HostPath(dosPath));
}

std::vector<std::string> NodeTree::List(const std::string& dosDirectory) const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code a missing directory gives an empty list instead of an exception. Sorting
  // is needed because the iteration order is unspecified.
  for (const auto& item : fs::directory_iterator(HostPath(dosDirectory), error)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void NodeTree::WriteConfig(const std::string& extraLines) {
  Write(kConfigFile, StandardConfig() + extraLines);
  // A node's own directory stands on a real node before its NODE line is written.
  std::istringstream lines(extraLines);
  // getline leaves the "\r" of each line in place; it counts as white space, so the word reads
  // below drop it.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string keyword, word;
    words >> keyword;
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (keyword != "NODE") continue;
    while (words >> word) {
      // Only words such as "D:\BOX\" pass, and that one creates <root>/d/BOX/. In "NODE 2:5020/3
      // -F30" the address has a colon in second place but no backslash after it, and the option
      // starts with a dash, so both are skipped.
      if (word[0] == '-' || word.size() < 3 || word[1] != ':' || word[2] != '\\') continue;
      // Another drive is mapped beside drive C, as the operator's environment maps it.
      const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
      const std::string driveRoot = root + "/" + std::string(1, drive);
      const std::string variable =
          "ZELT_DRIVE_" + std::string(1, static_cast<char>(std::toupper(drive)));
      // A mapping that is already set is kept, and drive C has its own from the constructor.
      if (drive != 'c' && !host.env.contains(variable)) host.env[variable] = driveRoot;
      std::string rest = word.substr(3);
      std::replace(rest.begin(), rest.end(), '\\', '/');
      fs::create_directories(driveRoot + "/" + rest);
    }
  }
}

int NodeTree::Run(const std::vector<std::string>& args, Flavour flavour) {
  std::vector<std::string> all{host.programPath};
  all.insert(all.end(), args.begin(), args.end());
  return RunZelt(host, flavour, all);
}

std::unique_ptr<RunContext> NodeTree::Context(Flavour flavour) {
  auto ctx = std::make_unique<RunContext>(host, flavour);
  std::string path = kConfigFile;
  ConfigList list = ReadConfigFile(host, path);
  // These checks do not stop the function: a bad configuration marks the test as failed, but the
  // caller still gets a context.
  EXPECT_TRUE(ApplyConfig(*ctx, list, true)) << host.console;
  EXPECT_TRUE(CheckKeywords(host, list)) << host.console;
  HostDate today = host.Today();
  ctx->todayDay = DayNumber(today.day, today.month, today.year);
  ctx->logHandle = host.Open(ctx->settings.LOG, OpenMode::kReadWriteCreate);
  EXPECT_GE(ctx->logHandle, 0);
  // Writing goes on after what earlier runs logged instead of over it.
  host.Seek(ctx->logHandle, 0, SeekFrom::kEnd);
  // Whatever the configuration printed is dropped, so a test sees only the output of the mode it
  // calls.
  host.console.clear();
  return ctx;
}

std::unique_ptr<RunContext> NodeTree::ContextOn(TestHost& other, const RunContext& like) {
  other.env = host.env;
  other.date = host.date;
  other.time = host.time;
  auto ctx = std::make_unique<RunContext>(other, like.flavour);
  // Settings are copied, not read again, so a fault planted in other cannot strike while the
  // configuration is loaded.
  ctx->settings = like.settings;
  ctx->todayDay = like.todayDay;
  ctx->logHandle = other.Open(like.settings.LOG, OpenMode::kReadWriteCreate);
  EXPECT_GE(ctx->logHandle, 0);
  other.Seek(ctx->logHandle, 0, SeekFrom::kEnd);
  return ctx;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Stepping by one character counts overlaps: "aa" stands twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool ApplyConfig(RunContext& ctx, ConfigList& list, bool fillsNew) {
  // The callback gets only a path, so the lambda supplies the context that TellDriveProblem needs
  // as well.
  return ApplySettings(
      ctx.host, ctx.settings, list, fillsNew,
      [&ctx](const std::string& path) { TellDriveProblem(ctx, path); }, &ctx.configRemarks);
}

std::string MaskStamps(const std::string& log) {
  std::string out = log;
  for (size_t at = out.find("# "); at != std::string::npos; at = out.find("# ", at + 1)) {
    // A stamp such as "# 10:05:09  " is 12 characters long; when fewer remain here, no later hit
    // can hold one either.
    if (at + 12 > out.size()) break;
    const std::string stamp = out.substr(at, 12);
    bool isStamp = stamp[4] == ':' && stamp[7] == ':' && stamp[10] == ' ' && stamp[11] == ' ';
    for (int i : {2, 3, 5, 6, 8, 9}) isStamp = isStamp && std::isdigit(stamp[i]);
    // The mask is as long as the stamp, so positions stay valid. Its own last "# " is found next,
    // but is passed over because a blank stands where a digit must be.
    if (isStamp) out.replace(at, 12, "# ##:##:##  ");
  }
  return out;
}

std::string NodeTree::LogText() const {
  return MaskStamps(Read(kLogFile));
}

int StartProgram(const NodeTree& tree, const std::vector<std::string>& modeArgs) {
  std::vector<std::string> argv = {std::string(ZELT_BINARY_DIR) + "/zelt", "C:\\ZELT\\ZELT.CTL"};
  argv.insert(argv.end(), modeArgs.begin(), modeArgs.end());
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ZELT_DRIVE_C=" + tree.root + "/c"};
  // These pointers lead into the strings of argv and env, so neither vector may change before
  // execve. Both arrays end in a null pointer, as execve requires.
  std::vector<char*> args, vars;
  for (std::string& arg : argv) args.push_back(arg.data());
  for (std::string& var : env) vars.push_back(var.data());
  args.push_back(nullptr);
  vars.push_back(nullptr);
  // When fork fails, -1 is returned, so the caller must check for a positive pid; it must also
  // wait for the child.
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execve(args[0], args.data(), vars.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers that the
    // child copied from the test process.
    _exit(127);
  }
  return pid;
}

}  // namespace zelt
