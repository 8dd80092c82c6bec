// The program as a scheduler starts it: on a terminal and on a pipe, and the README's crontab
// lines started the way cron starts them.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "run_tool.h"

namespace zelt {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(ZELT_BINARY_DIR) + "/zelt";
const FidoAddress kDownlink{2, 5020, 1, 0};

struct Started {
  pid_t pid = -1;
  int output = -1;  // stdout and stderr of the child
};

struct Finished {
  int status = -1;  // exit status, or -1 when it did not exit
  std::string output;
};

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts argv with exactly env, its output on a pseudo-terminal of its own or on a pipe.
Started Start(std::vector<std::string> argv, std::vector<std::string> env, bool terminal) {
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> vars = Pointers(env);
  Started started;
  if (terminal) {
    started.pid = forkpty(&started.output, nullptr, nullptr, nullptr);
    if (started.pid == 0) {
      signal(SIGPIPE, SIG_DFL);
      execve(args[0], args.data(), vars.data());
      _exit(127);
    }
    return started;
  }
  int ends[2];
  if (pipe(ends) != 0) return started;
  started.pid = fork();
  if (started.pid == 0) {
    // As cron and a login shell start a job, whatever the test process does with SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    dup2(ends[1], 1);
    dup2(ends[1], 2);
    close(ends[0]);
    close(ends[1]);
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  close(ends[1]);
  started.output = ends[0];
  return started;
}

Finished Wait(const Started& started) {
  Finished finished;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(started.output, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a terminal whose other side closed reports EIO
    finished.output.append(buffer, static_cast<size_t>(got));
  }
  close(started.output);
  int status = 0;
  if (waitpid(started.pid, &status, 0) == started.pid && WIFEXITED(status)) {
    finished.status = WEXITSTATUS(status);
  }
  return finished;
}

// A node with one attach to take over, so that every mode has something to walk.
void LayOut(NodeTree& tree) {
  tree.WriteConfig("ROBOT Filer\r\n");
  tree.Write("C:\\FIDO\\PASS\\X.ZIP", "x");
  WriteMessage(tree, "1.MSG", AttachHeader("Filer", "C:\\FIDO\\PASS\\X.ZIP", kDownlink));
}

Finished RunOn(NodeTree& tree, bool terminal) {
  return Wait(Start({kProgram, "C:\\ZELT\\ZELT.CTL", "-SCAN", "-KILL", "-TOUCH", "-CHECK"},
                    {"PATH=/usr/bin:/bin", "ZELT_DRIVE_C=" + tree.root + "/c"}, terminal));
}

TEST(ScheduledRun, ProgressReachesATerminalButNeverAPipe) {
  NodeTree onTerminal;
  LayOut(onTerminal);
  Finished shown = RunOn(onTerminal, true);
  ASSERT_EQ(shown.status, 0) << shown.output;
  for (const char* progress :
       {"Checking message 1.MSG          \r", "| Check box for 2:5020/1.0              \r|\r",
        "Touching box for 2:5020/1.0                         \r",
        "Check box for 2:5020/1.0              \r"}) {
    EXPECT_NE(shown.output.find(progress), std::string::npos) << progress;
  }

  NodeTree onPipe;
  LayOut(onPipe);
  Finished mailed = RunOn(onPipe, false);
  ASSERT_EQ(mailed.status, 0) << mailed.output;
  // No line that overwrites another, and no line of blanks that only cleared one.
  EXPECT_EQ(mailed.output.find('\r'), std::string::npos) << mailed.output;
  EXPECT_EQ(mailed.output.find("\n \n"), std::string::npos) << mailed.output;
  EXPECT_EQ(mailed.output.find("Checking message"), std::string::npos);
  EXPECT_NE(mailed.output.find("Moving file C:\\FIDO\\PASS\\X.ZIP\n"), std::string::npos)
      << mailed.output;
  EXPECT_NE(mailed.output.find("Messages:\nTotal:1 "), std::string::npos) << mailed.output;
  EXPECT_NE(mailed.output.find("All done! See You!\n"), std::string::npos);
}

// Runs argv with exactly env, its stdout a pipe whose reading end is closed before it starts,
// as after `| head -1` has gone: every console write of the run meets a broken pipe. The
// child starts with the default SIGPIPE, whatever the test process does with it.
// With noStreams, stdout and stderr are not there at all instead.
int RunWithClosedConsole(std::vector<std::string> argv, std::vector<std::string> env,
                         bool noStreams = false) {
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> vars = Pointers(env);
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(ends[1], 1);
    dup2(ends[1], 2);
    close(ends[1]);
    if (noStreams) {
      close(1);
      close(2);
    }
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  close(ends[1]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The run did all its work and left the node as every run does.
void ExpectWholeRun(NodeTree& tree, int messages) {
  for (int m = 1; m <= messages; ++m) {
    EXPECT_FALSE(tree.Exists("C:\\FIDO\\NETMAIL\\" + std::to_string(m) + ".MSG")) << m;
  }
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\FLAGS\\ZELT.BSY"));
  const std::string log = tree.LogText();
  EXPECT_NE(log.find("Command line: 'ZELT -VIEW' - view attach list.\r\n"), std::string::npos);
  EXPECT_NE(log.find("# ##:##:##  Moved:0     Killed:0     Attach killed:0     Touched:0\r\n"
                     "\r\n\r\n"),
            std::string::npos)
      << log;
}

TEST(ScheduledRun, AConsoleClosedEarlyEndsNoRun) {
  {
    NodeTree tree;
    LayOut(tree);
    std::vector<std::string> vars = {"PATH=/usr/bin:/bin", "ZELT_DRIVE_C=" + tree.root + "/c"};
    EXPECT_EQ(
        RunWithClosedConsole({kProgram, "C:\\ZELT\\ZELT.CTL", "-SCAN", "-VIEW", "5020/1"}, vars),
        0);
    ExpectWholeRun(tree, 1);
  }
  {
    // No console at all: no file of the run may take its place, here the log, which is
    // the first file to stay open when there is no busy flag.
    NodeTree tree;
    LayOut(tree);
    tree.WriteConfig("ROBOT Filer\r\nNOBUSY\r\n");
    std::vector<std::string> vars = {"PATH=/usr/bin:/bin", "ZELT_DRIVE_C=" + tree.root + "/c"};
    EXPECT_EQ(RunWithClosedConsole({kProgram, "C:\\ZELT\\ZELT.CTL", "-SCAN", "-VIEW", "5020/1"},
                                   vars, true),
              0);
    ExpectWholeRun(tree, 1);
    EXPECT_EQ(tree.LogText().find("All done! See You!"), std::string::npos);
  }
  // The pipe as an operator closes it: a reader that goes after the first line, while the
  // run still has most of its work and lines before it.
  NodeTree tree;
  tree.WriteConfig("ROBOT Filer\r\n");
  constexpr int kMessages = 40;
  for (int m = 1; m <= kMessages; ++m) {
    const std::string file = "C:\\FIDO\\PASS\\F" + std::to_string(m) + ".ZIP";
    tree.Write(file, "x");
    WriteMessage(tree, std::to_string(m) + ".MSG", AttachHeader("Filer", file, kDownlink));
  }
  Finished piped =
      Wait(Start({"/bin/sh", "-c", kProgram + " 'C:\\ZELT\\ZELT.CTL' -SCAN -VIEW 5020/1 | head -1"},
                 {"PATH=/usr/bin:/bin", "ZELT_DRIVE_C=" + tree.root + "/c"}, false));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, "ZELT - filebox attach keeper for T-Mail, DOS version\n");
  ExpectWholeRun(tree, kMessages);
}

// The full path of a program on the test's PATH, or empty.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const fs::path candidate = fs::path(directory) / name;
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

TEST(ScheduledRun, AnInstalledProgramFindsItsConfigurationThroughZeltConfig) {
  const std::string cmake = OnPath("cmake");
  if (cmake.empty()) GTEST_SKIP() << "cmake is not on PATH";
  NodeTree tree;
  LayOut(tree);
  const std::string prefix = tree.root + "/prefix";
  const std::string installLog = tree.root + "/install.txt";
  if (RunTool(tree.root, {cmake, "--install", ZELT_BINARY_DIR, "--prefix", prefix}, installLog) !=
      0) {
    GTEST_SKIP() << "cannot install into " << prefix;
  }
  const std::string program = prefix + "/bin/zelt";
  const std::string example = prefix + "/share/zelt/ZELT.CTL";
  ASSERT_TRUE(fs::exists(program));
  ASSERT_TRUE(fs::exists(example));
  const std::string drive = "ZELT_DRIVE_C=" + tree.root + "/c";
  // The program's own directory comes in DOS form.
  std::string besideProgram = ToUpper(prefix + "/bin/ZELT.CTL");
  std::replace(besideProgram.begin(), besideProgram.end(), '/', '\\');

  // Beside the installed program there is no configuration.
  Finished alone = Wait(Start({program, "-CHECK"}, {"PATH=/usr/bin:/bin", drive}, false));
  EXPECT_EQ(alone.status, 255);
  EXPECT_NE(alone.output.find("Parsing config file " + besideProgram +
                              "\nCan't open config file! Dos error 2\n"),
            std::string::npos)
      << alone.output;

  // The installed example is read where make install put it.
  Finished shipped = Wait(
      Start({program, "-CHECK"}, {"PATH=/usr/bin:/bin", drive, "ZELT_CONFIG=" + example}, false));
  EXPECT_NE(shipped.output.find("Parsing config file " + ToUpper(example) + "\n"),
            std::string::npos)
      << shipped.output;
  EXPECT_EQ(shipped.output.find("Can't open config file!"), std::string::npos) << shipped.output;

  // The node's own, named by the variable, does the work.
  const std::string config = "ZELT_CONFIG=" + tree.root + "/c/ZELT/ZELT.CTL";
  Finished named = Wait(Start({program, "-SCAN"}, {"PATH=/usr/bin:/bin", drive, config}, false));
  EXPECT_EQ(named.status, 0) << named.output;
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\NETMAIL\\1.MSG"));

  // A path on the command line still wins over the variable.
  Finished given =
      Wait(Start({program, "C:\\ZELT\\ZELT.CTL", "-CHECK"},
                 {"PATH=/usr/bin:/bin", drive, "ZELT_CONFIG=" + tree.root + "/none.ctl"}, false));
  EXPECT_EQ(given.status, 0) << given.output;
  EXPECT_NE(given.output.find("Parsing config file C:\\ZELT\\ZELT.CTL\n"), std::string::npos);
}

struct CronTab {
  std::vector<std::string> environment;  // NAME=value lines
  std::vector<std::string> commands;     // what follows the five time fields
};

// The block of the README that is marked as a crontab.
CronTab ReadmeCronTab() {
  std::ifstream readme(std::string(ZELT_SOURCE_DIR) + "/README.md");
  CronTab tab;
  std::string line;
  bool inside = false;
  while (std::getline(readme, line)) {
    if (!inside) {
      inside = line == "```crontab";
      continue;
    }
    if (line == "```") break;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first.find('=') != std::string::npos) {
      tab.environment.push_back(line);
      continue;
    }
    std::string field;
    for (int i = 0; i < 4; ++i) words >> field;
    std::string command;
    std::getline(words >> std::ws, command);
    tab.commands.push_back(command);
  }
  return tab;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

TEST(ScheduledRun, TheReadmeCronTabNeverRefusesItself) {
  const CronTab tab = ReadmeCronTab();
  ASSERT_GE(tab.commands.size(), 2u);
  NodeTree tree;
  const fs::path home = fs::path(tree.root) / "home";
  fs::create_directories(home);
  // What cron gives a job: its own small environment, the crontab's variables, sh -c.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "SHELL=/bin/sh", "HOME=" + home.string(),
                                  "LOGNAME=fido"};
  for (std::string variable : tab.environment) {
    Replace(variable, "/srv/fido/c", tree.root + "/c");
    env.push_back(variable);
  }
  std::vector<std::string> commands;
  for (std::string command : tab.commands) {
    // Cron would cut the line at a %; a program not on cron's PATH would not start.
    EXPECT_EQ(command.find('%'), std::string::npos) << command;
    EXPECT_NE(command.find("/usr/local/bin/zelt "), std::string::npos) << command;
    Replace(command, "/usr/local/bin/zelt", kProgram);
    commands.push_back(command);
  }

  tree.WriteConfig("ROBOT Filer\r\n");
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // Some work for each run, so that runs started together overlap.
    for (int m = 1; m <= 20; ++m) {
      const std::string file = "C:\\FIDO\\PASS\\F" + std::to_string(m) + ".ZIP";
      tree.Write(file, "x");
      WriteMessage(tree, std::to_string(m) + ".MSG", AttachHeader("Filer", file, kDownlink));
    }
    // Every line due in the same minute, started at once.
    std::vector<Started> started;
    for (const std::string& command : commands) {
      started.push_back(Start({"/bin/sh", "-c", command}, env, false));
    }
    for (const Started& job : started) {
      Finished finished = Wait(job);
      EXPECT_EQ(finished.status, 0) << finished.output;
      EXPECT_EQ(finished.output.find("already in progress"), std::string::npos);
    }
  }
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\FLAGS\\ZELT.BSY"));
}

}  // namespace
}  // namespace zelt
