// Times ZELT against the least file work on hub-day trees, each run a whole process on its
// own copy of the tree after a sync, and prints one table row per size. Run by hand:
//   build/zelt_bench [--sizes 10x100,20x500] [--days 14] [--touch 1000,2000] [--dir /tmp/x]
// (build/zelt_bench --help lists every option).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hub_tree.h"
#include "least_work.h"

namespace fs = std::filesystem;
using namespace zelt::bench;

namespace {

struct Options {
  // A file echo goes to 20 downlinks: 1,000, 10,000 and 50,000 attaches.
  std::vector<std::pair<int, int>> sizes{{20, 50}, {20, 500}, {20, 2500}};
  std::vector<int> touchLines{1000, 2000, 8000, 14000};
  HubShape shape;
  bool scan = true;
  bool kill = true;
  std::string dir = "/tmp/zelt-bench";
  std::string zelt;
  bool keepTrees = false;
  double limitSeconds = 0;  // a run of ZELT still going then is stopped; 0: none
  bool syscalls = true;     // each side run once more under strace -c -f, untimed
};

struct Timing {
  double seconds = 0;
  long peakKb = 0;
  int status = 0;
  bool stopped = false;  // ran into the limit
  long syscalls = -1;    // system calls of the whole process tree, from strace; -1 unknown
};

const char kUsage[] =
    "usage: zelt_bench [options]\n"
    "  --sizes DxF,...   downlinks x files a day (default 20x50,20x500,20x2500)\n"
    "  --case upper|lower|mixed  how the tree's host directories are spelled: as the\n"
    "                    configuration writes them (FIDO/NETMAIL, the default), fido/netmail\n"
    "                    or Fido/NetMail\n"
    "  --days N          days of history in every base (default 14)\n"
    "  --arcmail A       arcmail bundles from OUTBOUND per downlink (default 0)\n"
    "  --hold P          percent of the files sent on hold (default 0)\n"
    "  --no-letters      attach messages without a text\n"
    "  --sort NO|ARC|FILE  SORT of the configuration (default ARC)\n"
    "  --nosync          NOSYNC in the configuration: ZELT flushes nothing to disk\n"
    "  --touch N,...     -TOUCH rows: list lines of one box (default 1000,2000,8000,14000;\n"
    "                    0 for none)\n"
    "  --no-scan, --no-kill  leave out the -SCAN or the -KILL rows\n"
    "  --dir PATH        where the trees are made (default /tmp/zelt-bench)\n"
    "  --zelt PATH       the program (default: zelt beside this benchmark)\n"
    "  --keep            leave the trees behind\n"
    "  --limit S         stop a run of ZELT still going after S seconds (shown as \">S\")\n"
    "  --no-syscalls     no second, untimed run of each side under strace -c -f to count\n"
    "                    its system calls (per attach, record or line; the commonest on\n"
    "                    stderr)\n";

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(by, at);
    if (end == std::string::npos) end = text.size();
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--sizes") {
      options.sizes.clear();
      for (const std::string& size : Split(value(), ',')) {
        const auto parts = Split(size, 'x');
        if (parts.size() != 2) return false;
        options.sizes.push_back({std::atoi(parts[0].c_str()), std::atoi(parts[1].c_str())});
      }
    } else if (arg == "--days") {
      options.shape.days = std::atoi(value().c_str());
    } else if (arg == "--arcmail") {
      options.shape.arcmailPerNode = std::atoi(value().c_str());
    } else if (arg == "--hold") {
      options.shape.holdPercent = std::atoi(value().c_str());
    } else if (arg == "--no-letters") {
      options.shape.letters = false;
    } else if (arg == "--nosync") {
      options.shape.nosync = true;
    } else if (arg == "--case") {
      const std::string spelling = value();
      if (spelling == "upper") {
        options.shape.spelling = Spelling::kUpper;
      } else if (spelling == "lower") {
        options.shape.spelling = Spelling::kLower;
      } else if (spelling == "mixed") {
        options.shape.spelling = Spelling::kMixed;
      } else {
        return false;
      }
    } else if (arg == "--sort") {
      options.shape.sort = value();
    } else if (arg == "--touch") {
      options.touchLines.clear();
      for (const std::string& lines : Split(value(), ',')) {
        if (std::atoi(lines.c_str()) > 0) options.touchLines.push_back(std::atoi(lines.c_str()));
      }
    } else if (arg == "--no-scan") {
      options.scan = false;
    } else if (arg == "--no-kill") {
      options.kill = false;
    } else if (arg == "--dir") {
      options.dir = value();
    } else if (arg == "--zelt") {
      options.zelt = value();
    } else if (arg == "--limit") {
      options.limitSeconds = std::atof(value().c_str());
    } else if (arg == "--no-syscalls") {
      options.syscalls = false;
    } else if (arg == "--keep") {
      options.keepTrees = true;
    } else {
      return false;
    }
  }
  return true;
}

// Runs argv as a process of its own with drive C: on c and its console thrown away; the
// time is the wall time from start to end, the memory the child's own peak.
Timing RunProcess(const std::vector<std::string>& args, const std::string& c, double limit) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  sync();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setenv("ZELT_DRIVE_C", c.c_str(), 1);
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Timing timing;
  int status = 0;
  rusage usage{};
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  if (limit > 0) {
    // Polled each millisecond, well below what the table shows.
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
      if (!timing.stopped && elapsed() > limit) {
        kill(child, SIGKILL);
        timing.stopped = true;
      }
      usleep(1000);
    }
  } else {
    wait4(child, &status, 0, &usage);
  }
  timing.seconds = elapsed();
  timing.peakKb = usage.ru_maxrss;
  timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return timing;
}

// The system calls of argv's whole process tree, counted by strace on a run of its own (the
// timed runs go without it); the commonest calls go to stderr under label. -1 when strace
// could not tell.
long CountSyscalls(const std::vector<std::string>& args, const std::string& c,
                   const std::string& label) {
  const std::string report = c + ".strace";
  std::vector<std::string> traced = {"/usr/bin/strace", "-c", "-f",  "-U",
                                     "name,calls",      "-o", report};
  traced.insert(traced.end(), args.begin(), args.end());
  if (access(traced[0].c_str(), X_OK) != 0) return -1;
  RunProcess(traced, c, 0);
  FILE* file = std::fopen(report.c_str(), "r");
  if (file == nullptr) return -1;
  long total = -1;
  std::vector<std::pair<long, std::string>> calls;
  char name[64];
  long count = 0;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::sscanf(line, "%63s %ld", name, &count) != 2) continue;
    if (std::strcmp(name, "total") == 0) {
      total = count;
    } else {
      calls.push_back({count, name});
    }
  }
  std::fclose(file);
  std::remove(report.c_str());
  std::sort(calls.rbegin(), calls.rend());
  std::string top;
  for (size_t i = 0; i < calls.size() && i < 8; ++i) {
    top += " " + calls[i].second + " " + std::to_string(calls[i].first);
  }
  std::fprintf(stderr, "%s: %ld calls:%s\n", label.c_str(), total, top.c_str());
  return total;
}

std::string SelfPath() {
  return fs::read_symlink("/proc/self/exe").string();
}

// Runs the least work on one copy of master and ZELT with mode on another, then checks that
// both left base files of the same sizes behind and no message in NETMAIL.
std::pair<Timing, Timing> Compare(const Options& options, const std::string& master,
                                  const std::string& least, const std::string& mode) {
  const std::string zeltTree = options.dir + "/zelt";
  const std::string leastTree = options.dir + "/least";
  CopyTree(master, leastTree);
  CopyTree(master, zeltTree);
  const std::vector<std::string> leastArgs = {
      SelfPath(), least, leastTree + "/c", options.shape.nosync ? "nosync" : "sync",
      std::to_string(static_cast<int>(options.shape.spelling))};
  const std::vector<std::string> zeltArgs = {options.zelt, "C:\\ZELT\\ZELT.CTL", mode};
  Timing forLeast = RunProcess(leastArgs, leastTree + "/c", 0);
  Timing forZelt = RunProcess(zeltArgs, zeltTree + "/c", options.limitSeconds);
  if (forZelt.stopped) return {forLeast, forZelt};
  if (options.syscalls) {
    // Fresh copies, so that both count the same work as the timed runs did.
    const std::string tracedLeast = options.dir + "/traced-least";
    const std::string tracedZelt = options.dir + "/traced-zelt";
    CopyTree(master, tracedLeast);
    CopyTree(master, tracedZelt);
    std::vector<std::string> args = leastArgs;
    args[2] = tracedLeast + "/c";
    forLeast.syscalls = CountSyscalls(args, tracedLeast + "/c", "least " + mode);
    forZelt.syscalls = CountSyscalls(zeltArgs, tracedZelt + "/c", "zelt " + mode);
    fs::remove_all(tracedLeast);
    fs::remove_all(tracedZelt);
  }
  if (forLeast.status != 0)
    std::fprintf(stderr, "least work %s gave %d\n", least.c_str(), forLeast.status);
  if (forZelt.status != 0 && !forZelt.stopped)
    std::fprintf(stderr, "zelt %s gave %d\n", mode.c_str(), forZelt.status);
  const Spelling spelling = options.shape.spelling;
  for (const auto& item :
       fs::directory_iterator(HostPathOf(zeltTree + "/c", "C:\\FIDO\\NETMAIL", spelling, false))) {
    std::fprintf(stderr, "warning: %s left after %s\n", item.path().c_str(), mode.c_str());
  }
  {
    const std::string dir = HostPathOf("", "C:\\FIDO\\BASE", spelling, false);
    for (const auto& item : fs::directory_iterator(leastTree + "/c" + dir)) {
      const fs::path other = zeltTree + "/c" + dir + "/" + item.path().filename().string();
      const long theirs = fs::exists(other) ? static_cast<long>(fs::file_size(other)) : -1;
      if (theirs != static_cast<long>(item.file_size())) {
        std::fprintf(stderr, "warning: %s has %ld bytes after %s, the least work's %ld\n",
                     other.c_str(), theirs, mode.c_str(), static_cast<long>(item.file_size()));
      }
    }
  }
  return {forLeast, forZelt};
}

std::string Thousands(long n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

// System calls per attach (record, line), or "-" when not counted.
std::string PerCount(long calls, long count) {
  if (calls < 0 || count <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(calls) / count);
  return text;
}

void Row(const std::string& label, long count, const Timing& least, const Timing& zelt) {
  const double perThousand = count > 0 ? zelt.seconds * 1000.0 / count : 0;
  const char* over = zelt.stopped ? ">" : "";
  std::printf("| %s | %s | %.2f s | %s%.2f s | %s%.1fx | %s%.3f s | %.1f MB | %s | %s |\n",
              label.c_str(), Thousands(count).c_str(), least.seconds, over, zelt.seconds, over,
              zelt.seconds / least.seconds, over, perThousand, zelt.peakKb / 1024.0,
              PerCount(least.syscalls, count).c_str(), PerCount(zelt.syscalls, count).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The least-work programs, started by the runner as processes of their own.
  if (argc == 5) {
    const bool sync = std::strcmp(argv[3], "sync") == 0;
    const auto spelling = static_cast<Spelling>(std::atoi(argv[4]));
    const int32_t today = TodayNumber();
    if (std::strcmp(argv[1], "least-scan") == 0) return LeastScan(argv[2], spelling, today, sync);
    if (std::strcmp(argv[1], "least-kill") == 0)
      return LeastKill(argv[2], spelling, 7, today, sync);
    if (std::strcmp(argv[1], "least-touch") == 0) return LeastTouch(argv[2], spelling, today, sync);
  }

  Options options;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.zelt.empty()) options.zelt = (fs::path(SelfPath()).parent_path() / "zelt").string();
  if (access(options.zelt.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no program at %s (--zelt)\n", options.zelt.c_str());
    return 2;
  }
  fs::create_directories(options.dir);
  const std::string master = options.dir + "/master";

  std::printf(
      "| run | D x F | attaches (-KILL records, -TOUCH lines) | least file work | ZELT | ratio "
      "| per 1,000 | peak memory | calls per least | calls per ZELT |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [downlinks, files] : options.sizes) {
    HubShape shape = options.shape;
    shape.downlinks = downlinks;
    shape.filesPerDay = files;
    const std::string label = std::to_string(downlinks) + " x " + std::to_string(files);
    if (options.scan) {
      const long attaches = WriteHubTree(master, shape);
      const auto [least, zelt] = Compare(options, master, "least-scan", "-SCAN");
      Row("-SCAN | " + label, attaches, least, zelt);
    }
    if (options.kill) {
      // The day's mail gone, the week-old records and those no longer listed are freed.
      shape.todaysMail = false;
      shape.keepFiles = 7;
      WriteHubTree(master, shape);
      // Each file's record and its TIC's.
      const long records = static_cast<long>(downlinks) * files * shape.days * 2;
      const auto [least, zelt] = Compare(options, master, "least-kill", "-KILL");
      Row("-KILL | " + label, records, least, zelt);
    }
  }
  for (int lines : options.touchLines) {
    WriteTouchTree(master, lines, options.shape.spelling);
    const auto [least, zelt] = Compare(options, master, "least-touch", "-TOUCH");
    Row("-TOUCH | 1 x " + std::to_string(lines), lines, least, zelt);
  }
  if (!options.keepTrees) {
    // Only what the benchmark made goes: --dir may name a directory that holds more.
    for (const char* tree : {"/master", "/zelt", "/least"}) fs::remove_all(options.dir + tree);
    std::error_code notEmpty;
    fs::remove(options.dir, notEmpty);
  }
  return 0;
}
