/*
 * Drives whole program runs through NodeTree::Run and checks what an operator would see: exit
 * status, console text, log section and the files left behind. A test first lays out a NodeTree
 * (configuration, flags, lists, environment, planned host failures) and then runs it, because the
 * run reads all of this as it finds it. Table-driven tests build a fresh tree per case; where one
 * tree serves two runs, the console is cleared in between, since its text accumulates while the
 * log file grows. The tests of how the busy flag is made and held skip the run and call
 * TakeBusyFlag and ReleaseBusyFlag directly, with a second context or host playing the other
 * process.
 */
#include "app/zelt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/busy_flag.h"
#include "base_files.h"
#include "fido/text.h"
#include "node_tree.h"

namespace zelt {
namespace {

// Compared byte for byte as the start of the console text, and as the whole of it for --version.
// Console lines end in a bare \n, while log lines end in \r\n.
const char kBanner[] =
    "ZELT - filebox attach keeper for T-Mail, DOS version\n"
    "       takes file attaches over into the fileboxes and keeps them tidy\n"
    "      Version 2.00b from 08-12-95\n";

// Expected directly after the banner or after the "Unknown option" line, again by exact
// comparison, so a change to the program's help text has to be made here as well.
const char kUsage[] =
    "Using:   ZELT.EXE [<config.file>] [options]\n\n"
    "     -SCAN                    - scan for netmail with fileattaches.\n"
    "     -KILL                    - kill old attaches and not attached files\n"
    "     -TOUCH                   - touch all attaches in TOBESENT.$$$\n"
    "                                and convert it to ZELT base.\n"
    "     -VIEW <node>             - view attach-list for node\n"
    "     -DEL <node> <attach-num> - delete attach number\n"
    "                                <attach-num> for <node>\n"
    "     -MOVE <node> <path>      - move all attaches to path\n"
    "     -CHECK                   - check the attach bases\n"
    "     -STAT [<days>]           - what waits for every node, the oldest first;\n"
    "                                with <days>, only nodes waiting longer\n"
    "     -JSON                    - -STAT or -VIEW as JSON on standard output\n"
    "     --help                   - this text\n"
    "     --version                - the version\n";

// The report in its log form, with the clock masked to ##:##:## as LogText and MaskStamps give it.
// The same counters go to the console without stamps and with \n endings. Tests that expect it
// append two more \r\n, the blank lines that close a log section.
const char kZeroReport[] =
    "# ##:##:##  Messages:\r\n"
    "# ##:##:##  Total:0     Killed:0     Old killed:0\r\n"
    "# ##:##:##  Files:\r\n"
    "# ##:##:##  Moved:0     Killed:0     Attach killed:0     Touched:0\r\n";

TEST(RunSequence, UsageTextEndsTheRunBeforeAnythingIsRead) {
  NodeTree tree;
  // No configuration was written to this tree, so status 0 shows that the usage switch is acted on
  // before the file is looked for, even with -SCAN ahead of it.
  EXPECT_EQ(tree.Run({"-SCAN", "-?"}), 0);
  EXPECT_EQ(tree.host.console, std::string(kBanner) + kUsage);
  EXPECT_FALSE(tree.Exists(kLogFile));
}

TEST(RunSequence, HelpAndVersionSpellingsOfAShellUser) {
  struct Case {
    const char* argument;
    std::string console;
  };
  const Case cases[] = {
      {"--help", std::string(kBanner) + kUsage},
      {"-h", std::string(kBanner) + kUsage},
      {"--HELP", std::string(kBanner) + kUsage},
      {"--version", kBanner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    NodeTree tree;
    tree.WriteConfig();
    // The argument stands between two modes and a valid configuration is present, so the missing
    // log proves that neither the mode before it nor the one after it ran.
    EXPECT_EQ(tree.Run({"-SCAN", c.argument, "-KILL"}), 0);
    EXPECT_EQ(tree.host.console, c.console);
    EXPECT_FALSE(tree.Exists(kLogFile));
  }
}

TEST(RunSequence, AnUnknownOptionRunsNothing) {
  // The bad word comes alone, before a mode, after a mode and after a configuration path. A
  // doubled dash does not make "--scan" a spelling of -SCAN, "--helpme" is not accepted as a
  // longer --help, and a lone dash counts as an option too.
  const std::vector<std::string> cases[] = {{"-SACN"},
                                            {"--scan"},
                                            {"-bogus", "-KILL"},
                                            {"-SCAN", "--helpme"},
                                            {"C:\\ZELT\\ZELT.CTL", "-"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0]);
    NodeTree tree;
    tree.WriteConfig();
    EXPECT_EQ(tree.Run(args), -1);
    std::string word;
    for (const std::string& arg : args) {
      // Picks out the one argument of the case that is neither a path nor a valid mode. The
      // message shows it in upper case: "-bogus" is reported as "-BOGUS".
      if (arg.starts_with("-") && arg != "-SCAN" && arg != "-KILL") word = ToUpper(arg);
    }
    // Equality over the whole console also rules out a "Parsing config file" line: options are
    // judged before the configuration is read.
    EXPECT_EQ(tree.host.console, std::string(kBanner) + "Unknown option " + word + "\n" + kUsage);
    EXPECT_FALSE(tree.Exists(kLogFile));
    EXPECT_FALSE(tree.Exists("C:\\FIDO\\FLAGS\\ZELT.BSY"));
  }

  // Named by its directory, a configuration file whose name begins with a dash is read.
  NodeTree tree;
  tree.Write("C:\\ZELT\\-ALT.CTL", NodeTree::StandardConfig());
  // Forward slashes and lower case still reach C:\ZELT\-ALT.CTL. The message echoes the argument
  // in upper case with its slashes kept, hence "./ZELT/-ALT.CTL" below.
  EXPECT_EQ(tree.Run({"./ZELT/-alt.ctl", "-SCAN"}), 0) << tree.host.console;
  EXPECT_NE(tree.host.console.find("Parsing config file ./ZELT/-ALT.CTL\n"), std::string::npos);
}

TEST(RunSequence, ModesRunInTheFixedOrderAndTheSectionIsAppended) {
  NodeTree tree;
  tree.WriteConfig();
  // The switches are given as check, kill, scan, touch, but the log must show scan, kill, touch,
  // check: the order typed has no influence, nor has the case of "-check".
  ASSERT_EQ(tree.Run({"-check", "-KILL", "-SCAN", "-TOUCH"}), 0);
  EXPECT_EQ(tree.LogText(),
            "\r\n----------  22 Dec 2026, ZELT v.2.00b for DOS\r\n"
            "# ##:##:##  Command line: 'ZELT -SCAN' - scanning netmail.\r\n"
            "# ##:##:##  Command line: 'ZELT -KILL' - kill old attaches.\r\n"
            "# ##:##:##  Command line: 'ZELT -TOUCH' - touch all filebox attaches.\r\n"
            "# ##:##:##  Command line: 'ZELT -CHECK' - check attaches.\r\n" +
                std::string(kZeroReport) + "\r\n\r\n");
  EXPECT_NE(tree.host.console.find("Parsing config file C:\\ZELT\\ZELT.CTL\n"), std::string::npos);
  EXPECT_NE(tree.host.console.find("Messages:\nTotal:0     Killed:0     Old killed:0\nFiles:\n"
                                   "Moved:0     Killed:0     Attach killed:0     Touched:0\n"
                                   "All done! See You!\n"),
            std::string::npos);
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\FLAGS\\ZELT.BSY"));

  // A second run appends its own section and leaves the first as it was.
  std::string first = tree.Read(kLogFile);
  // Without this, the search for "Nothing to do!!" further down would also cover the first run's
  // output.
  tree.host.console.clear();
  // No mode at all is still a success. The section then holds the "Nothing to do!!" line in place
  // of the counters, and its heading names the flavour passed in.
  ASSERT_EQ(tree.Run({}, Flavour::kOs2), 0);
  std::string both = tree.Read(kLogFile);
  // Compares the raw bytes before any masking, so a rewritten stamp in the old section would show.
  // It has to be an ASSERT: substr below throws when the log has become shorter than first.
  ASSERT_EQ(both.substr(0, first.size()), first);
  EXPECT_EQ(MaskStamps(both.substr(first.size())),
            "\r\n----------  22 Dec 2026, ZELT v.2.00b for OS/2\r\n"
            "# ##:##:##  Nothing to do!!\r\n\r\n\r\n");
  EXPECT_NE(tree.host.console.find("Nothing to do!!\nAll done! See You!\n"), std::string::npos);
}

TEST(RunSequence, ModeSwitchWithoutItsArgumentsSaysSoAndStillGivesTheReport) {
  struct Case {
    std::vector<std::string> args;
    const char* lines;  // in the modes' fixed order, right before the report
  };
  // A switch that follows is not taken as the missing argument: in "-DEL 5020/1 -VIEW" the attach
  // number is absent, and -VIEW still counts as a mode. The second case types -MOVE before -DEL,
  // yet the -DEL line is expected first.
  const Case cases[] = {
      {{"-DEL", "5020/1", "-VIEW", "-MOVE"},
       "-VIEW needs a node\n-DEL needs a node and an attach number\n"
       "-MOVE needs a node and a directory\n"},
      {{"-MOVE", "5020/1", "-DEL"},
       "-DEL needs a node and an attach number\n-MOVE needs a node and a directory\n"},
  };
  for (const Case& c : cases) {
    NodeTree tree;
    tree.WriteConfig();
    ASSERT_EQ(tree.Run(c.args), 0);
    // The "needs a node" lines are absent from the log; they go to the console alone. The zero
    // report shows that the run went through to its normal end with status 0.
    EXPECT_EQ(tree.LogText(), "\r\n----------  22 Dec 2026, ZELT v.2.00b for DOS\r\n" +
                                  std::string(kZeroReport) + "\r\n\r\n");
    EXPECT_NE(tree.host.console.find("Parsing config file C:\\ZELT\\ZELT.CTL\n" +
                                     std::string(c.lines) + "Messages:\n"),
              std::string::npos)
        << tree.host.console;
  }
}

TEST(RunSequence, APathOnADriveWithoutARootNamesTheMappingOnce) {
  const std::string notMappedD =
      "Drive D: is not mapped: set ZELT_DRIVE_D to the directory that is its root\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string configLines;
    std::string driveD;    // ZELT_DRIVE_D below the tree's root; empty: not set
    std::string expected;  // the failure line and what follows it
    int status;
  };
  // Error 15 is DOS's invalid drive, given when D: has no mapping; error 2, file not found, comes
  // when the mapping leads to a directory that is not there. Lines added to the standard
  // configuration start at number 15, because it has 14 lines of its own. In the directories case
  // both paths lie on D:, but the hint and the configuration line follow the first failure alone.
  const Case cases[] = {
      {"config file",
       {"D:\\ZELT.CTL", "-SCAN"},
       "",
       "",
       "Can't open config file! Dos error 15\n" + notMappedD + "Netmail path not found!\n",
       -1},
      {"mapped to nothing",
       {"D:\\ZELT.CTL", "-SCAN"},
       "",
       "gone",
       "Can't open config file! Dos error 2\nDrive D: is mapped to {root}/gone, which does not "
       "exist\nNetmail path not found!\n",
       -1},
      {"directories: the first failure only",
       {"-SCAN"},
       "NETMAIL D:\\NETMAIL\r\nTIC D:\\TIC\r\n",
       "",
       "Path to netmail not exist!\n" + notMappedD +
           "Config line 15: NETMAIL D:\\NETMAIL\nPath to TIC not exist!\n",
       -1},
      {"log",
       {"-KILL"},
       "LOG D:\\ZELT.LOG\r\n",
       "",
       "Error: 15 \nConfig line 15: LOG D:\\ZELT.LOG\n" + notMappedD,
       -1},
      {"a missing directory on a drive that is there",
       {"-SCAN"},
       "NETMAIL C:\\NONE\r\n",
       "",
       "Path to netmail not exist!\n",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeTree tree;
    tree.WriteConfig(c.configLines);
    if (!c.driveD.empty()) tree.host.env["ZELT_DRIVE_D"] = tree.root + "/" + c.driveD;
    EXPECT_EQ(tree.Run(c.args), c.status);
    std::string expected = c.expected;
    // The tree's root is known only once the tree exists, so the table carries a placeholder of
    // six characters that is filled in here.
    if (size_t at = expected.find("{root}"); at != std::string::npos) {
      expected.replace(at, 6, tree.root);
    }
    const std::string& console = tree.host.console;
    EXPECT_NE(console.find(expected), std::string::npos) << console;
    // Counts over the whole console, not just the expected passage, so a hint repeated later in
    // the run fails the test. The last case expects none: C: is mapped and merely lacks the
    // directory.
    const size_t hints = Occurrences(console, "Drive ");
    EXPECT_EQ(hints, c.expected.find("Drive ") != std::string::npos ? 1u : 0u) << console;
    EXPECT_FALSE(tree.Exists("C:\\FIDO\\FLAGS\\ZELT.BSY"));
  }
}

TEST(RunSequence, ValuesReadOtherwiseThanTheyLookAreToldAndLoggedAndTheRunGoesOn) {
  NodeTree tree;
  // An editor's byte order mark before the first line is no keyword.
  tree.Write(kConfigFile,
             "\xEF\xBB\xBF" + NodeTree::StandardConfig() + "SORT FIEL\r\nNODE 2:5020/1 -ONCE\r\n");
  // Had the byte order mark been read as part of the first keyword, that line would be an unknown
  // command and the run would end with -1. Doubtful values, by contrast, leave the status at 0.
  EXPECT_EQ(tree.Run({}), 0);
  EXPECT_NE(tree.host.console.find("Parsing config file C:\\ZELT\\ZELT.CTL\n"
                                   "Config line 15: 'FIEL' is no value of SORT, NO is used\n"
                                   "Config line 16: unknown NODE option '-ONCE' ignored\n"),
            std::string::npos)
      << tree.host.console;
  EXPECT_NE(tree.host.console.find("Nothing to do!!\n"), std::string::npos);
  // The same notices must reach the log, ahead of the mode lines, although they arise while the
  // configuration is being read.
  EXPECT_EQ(tree.LogText(),
            "\r\n----------  22 Dec 2026, ZELT v.2.00b for DOS\r\n"
            "# ##:##:##  Config line 15: 'FIEL' is no value of SORT, NO is used\r\n"
            "# ##:##:##  Config line 16: unknown NODE option '-ONCE' ignored\r\n"
            "# ##:##:##  Nothing to do!!\r\n\r\n\r\n");
}

TEST(RunSequence, ANewLogTakesTheCaseTheConfigurationWrites) {
  struct Case {
    const char* logLine;
    const char* existing;  // a log already there, empty: none
    const char* created;   // the one name the FIDO directory holds for the log afterwards
  };
  // The directory part may differ in case from the real one or come from an environment variable:
  // %ZLOG%\Mixed.log becomes C:\fido\Mixed.log. Only the spelling of the file name is under test.
  const Case cases[] = {
      {"LOG C:\\FIDO\\zelt.log", "", "zelt.log"},
      {"LOG c:\\fido\\Zelt.Log", "", "Zelt.Log"},
      {"LOG %ZLOG%\\Mixed.log", "", "Mixed.log"},
      // One that stands is found whatever its case, and grows.
      {"LOG C:\\FIDO\\zelt.log", "ZELT.LOG", "ZELT.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logLine);
    NodeTree tree;
    tree.host.env["ZLOG"] = "C:\\fido";
    std::string config = NodeTree::StandardConfig();
    // Overwrites the standard LOG line in place instead of appending a second one, so the
    // configuration holds a single LOG setting.
    config.replace(config.find("LOG C:"), std::string("LOG C:\\FIDO\\ZELT.LOG").size(), c.logLine);
    tree.Write(kConfigFile, config);
    if (*c.existing != 0) tree.Write(std::string("C:\\FIDO\\") + c.existing, "old\r\n");
    ASSERT_EQ(tree.Run({"-CHECK"}), 0) << tree.host.console;
    std::vector<std::string> logs;
    // Reads the real directory, because lookups by DOS path ignore case and could not tell
    // zelt.log from ZELT.LOG.
    for (const auto& item : std::filesystem::directory_iterator(tree.HostPath("C:\\FIDO"))) {
      const std::string name = item.path().filename().string();
      if (ToUpper(name) == "ZELT.LOG" || ToUpper(name) == "MIXED.LOG") logs.push_back(name);
    }
    // Exactly one name may be left: a second file differing only in case would mean the standing
    // log had been missed and a new one begun.
    EXPECT_EQ(logs, std::vector<std::string>{c.created});
    const std::string log = tree.Read(std::string("C:\\FIDO\\") + c.created);
    EXPECT_NE(log.find("Command line: 'ZELT -CHECK'"), std::string::npos);
    if (*c.existing != 0) {
      EXPECT_EQ(log.substr(0, 5), "old\r\n");
    }
  }
}

// A station flag of ZELT's that a stopped run left goes at the start of the next run, one
// of another program stays; without the busy flag another run may own it, so it stays too.
TEST(RunSequence, StationFlagsAStoppedRunLeftAreRemoved) {
  for (const bool nobusy : {false, true}) {
    SCOPED_TRACE(nobusy ? "NOBUSY" : "busy flag");
    NodeTree tree;
    tree.WriteConfig(nobusy ? "NOBUSY\r\n" : "");
    const std::string left = std::string(kFlags) + "993B4DFF.\x60ZL";
    const std::string foreign = std::string(kFlags) + "321C45.\x60ZL";
    // The leftover carries the OS/2 text while the run below is the DOS flavour, so a flag of
    // either flavour must be recognised as ZELT's own.
    tree.Write(left, BusyFlagText(Flavour::kOs2));
    tree.Write(foreign, "T-Mail");
    // -VIEW is enough to trigger the removal; it does not depend on a scan.
    ASSERT_EQ(tree.Run({"-VIEW", "5020/1"}), 0);
    EXPECT_EQ(tree.Exists(left), nobusy);
    EXPECT_TRUE(tree.Exists(foreign));
  }
}

TEST(RunSequence, OnlyARunWithScanStopsForWantOfFreeSpace) {
  NodeTree tree;
  tree.WriteConfig("FREESPACE 100\r\n");
  tree.host.freeSpace = 1024;
  EXPECT_EQ(tree.Run({"-KILL", "-CHECK"}), 0);
  EXPECT_EQ(tree.host.console.find("No enough disk space!"), std::string::npos);
  tree.host.console.clear();
  // The shortage ends the whole run with -1, even though -KILL, which went through under the same
  // shortage above, is asked for as well.
  EXPECT_EQ(tree.Run({"-KILL", "-SCAN"}), -1);
  EXPECT_NE(tree.host.console.find("No enough disk space!\n"), std::string::npos);
}

TEST(RunSequence, BadNodeAndAttachArgumentsAreRefusedClearly) {
  NodeTree tree;
  tree.WriteConfig();
  // "-3" is taken as the attach number and refused as such, not reported as an unknown option. All
  // three modes are refused in one run, and the status stays 0 because EXITCODES is not set.
  ASSERT_EQ(tree.Run({"-VIEW", "ABC", "-DEL", "5020/1", "-3", "-MOVE", "2:", "C:\\OUT"}), 0);
  const std::string& console = tree.host.console;
  EXPECT_NE(console.find("Bad node address 'ABC'!\n"), std::string::npos);
  EXPECT_NE(console.find("Bad attach number '-3'!\n"), std::string::npos);
  EXPECT_NE(console.find("Bad node address '2:'!\n"), std::string::npos);
  std::string log = tree.LogText();
  // The "Command line" entry of a mode must appear only after its arguments have been accepted.
  // The refusal itself is logged, unlike the notice for arguments that are missing altogether.
  EXPECT_EQ(log.find("Command line: 'ZELT -VIEW'"), std::string::npos);
  EXPECT_EQ(log.find("Command line: 'ZELT -DEL'"), std::string::npos);
  EXPECT_EQ(log.find("Command line: 'ZELT -MOVE'"), std::string::npos);
  EXPECT_NE(log.find("# ##:##:##  Bad attach number '-3'!\r\n"), std::string::npos);
}

TEST(RunSequence, ConfigurationProblemsStopTheRunWithStatusMinusOne) {
  NodeTree tree;
  // Error 3 is DOS's path not found, since the directory itself is absent. The run does not stop
  // at the open failure: it goes on to check the settings, which is why the netmail complaint
  // follows.
  EXPECT_EQ(tree.Run({"C:\\NOWHERE\\ZELT.CTL", "-SCAN"}), -1);
  EXPECT_NE(tree.host.console.find("Parsing config file C:\\NOWHERE\\ZELT.CTL\n"
                                   "Can't open config file! Dos error 3\n"),
            std::string::npos);
  EXPECT_NE(tree.host.console.find("Netmail path not found!\n"), std::string::npos);

  tree.host.console.clear();
  tree.WriteConfig("NODES 2:5020/1\r\n");
  EXPECT_EQ(tree.Run({"-SCAN"}), -1);
  EXPECT_NE(tree.host.console.find("Unknown command ' NODES ' in config file! RTFM!\n"),
            std::string::npos);
  EXPECT_FALSE(tree.Exists(kLogFile));
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\FLAGS\\ZELT.BSY"));
}

TEST(RunSequence, ABusyFlagKeepsASecondRunOut) {
  const std::string flagPath = "C:\\FIDO\\FLAGS\\zelt.bsy";
  struct Case {
    const char* name;
    std::string content;
    bool locked;
  } cases[] = {
      {"a live run holds it", "ZELT v2.00b for DOS", true},
      {"not ZELT's flag", "T-Mail", false},
      {"ZELT's text and more", "ZELT v2.00b for DOS\r\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeTree tree;
    tree.WriteConfig();
    tree.Write(flagPath, c.content);
    // Another handle's lock stands for the lock of another process.
    int held = -1;
    if (c.locked) {
      held = tree.host.Open(flagPath, OpenMode::kReadOnly);
      ASSERT_EQ(tree.host.LockFile(held, flagPath), 0);
    }
    EXPECT_EQ(tree.Run({"-SCAN"}), -1);
    EXPECT_NE(tree.host.console.find("ZELT already in progress! Exit...see You!\n"),
              std::string::npos);
    // A refused run must leave the flag as it was, as it belongs to someone else.
    EXPECT_EQ(tree.Read(flagPath), c.content);
    EXPECT_FALSE(tree.Exists(kLogFile));
    if (held > 0) tree.host.Close(held);
  }

  // NOBUSY neither looks for the flag nor makes one, and turns the progress lines on.
  NodeTree tree;
  tree.WriteConfig("NOBUSY\r\n");
  tree.Write(flagPath, "T-Mail");
  tree.Write("C:\\FIDO\\FLAGS\\OTHER.BSY", "");
  // The same foreign flag that refuses a run in the cases above has no effect here.
  EXPECT_EQ(tree.Run({"-SCAN"}), 0);
}

TEST(RunSequence, TheFlagOfAStoppedRunIsTakenOver) {
  for (Flavour left : {Flavour::kDos, Flavour::kOs2}) {
    SCOPED_TRACE(left == Flavour::kDos ? "DOS" : "OS/2");
    NodeTree tree;
    tree.WriteConfig();
    // ZELT's own text with no lock on it is the mark of a stopped run: a live one would still hold
    // the lock. Either flavour's text qualifies, whichever flavour is now starting.
    tree.Write("C:\\FIDO\\FLAGS\\zelt.bsy",
               left == Flavour::kDos ? "ZELT v2.00b for DOS" : "ZELT v2.00b for OS/2");
    EXPECT_EQ(tree.Run({"-SCAN"}), 0);
    EXPECT_NE(tree.host.console.find("Busy flag of a stopped run taken over\n"), std::string::npos)
        << tree.host.console;
    const std::string head =
        "\r\n----------  22 Dec 2026, ZELT v.2.00b for DOS\r\n"
        "# ##:##:##  Busy flag of a stopped run taken over\r\n";
    // The takeover is the first entry under the heading, before any mode line.
    EXPECT_EQ(tree.LogText().substr(0, head.size()), head);
    EXPECT_FALSE(tree.Exists("C:\\FIDO\\FLAGS\\ZELT.BSY"));
  }
}

TEST(RunSequence, AListScratchLeftInTmpGoesWithTheNextRunThatWritesLists) {
  struct Case {
    std::vector<std::string> args;
    bool goes;
  } cases[] = {
      {{"-SCAN"}, true},
      {{"-KILL"}, true},
      {{"-DEL", "2:5020/1", "0"}, true},
      {{"-MOVE", "2:5020/1", "C:\\FIDO"}, true},
      {{"-VIEW", "2:5020/1"}, false},
  };
  const std::string scratch = std::string(kTmp) + "TOBESENT.$$$";
  const std::string takeover = std::string(kTmp) + "5.ZMV";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    NodeTree tree;
    tree.WriteConfig();
    tree.Write(scratch, "C:\\FILES\\HALF");
    tree.Write(takeover, "note");
    EXPECT_EQ(tree.Run(c.args), 0);
    // The node used has no attaches here, so the scratch list must go even when the mode finds
    // nothing to change. -VIEW writes no list and leaves it alone.
    EXPECT_EQ(tree.Exists(scratch), !c.goes);
    // The scan's note of a takeover is not ours to drop here.
    if (c.args[0] != "-SCAN") {
      EXPECT_TRUE(tree.Exists(takeover));
    }
  }
}

TEST(RunSequence, ARunHoldsItsFlagLocked) {
  NodeTree tree;
  tree.WriteConfig();
  const std::string path = "C:\\FIDO\\FLAGS\\ZELT.BSY";
  RunContext dos(tree.host, Flavour::kDos);
  RunContext os2(tree.host, Flavour::kOs2);
  BusyFlag mine = TakeBusyFlag(dos, path);
  ASSERT_GT(mine.handle, 0);
  EXPECT_FALSE(mine.takenOver);
  EXPECT_EQ(tree.Read(path), "ZELT v2.00b for DOS");
  // Another run sees ZELT's own text but cannot take the lock.
  BusyFlag second = TakeBusyFlag(dos, path);
  // The lock decides, not the text: the flag still reads as ZELT's own, and without the lock this
  // call would have been a takeover.
  EXPECT_TRUE(second.refused);
  EXPECT_LT(second.handle, 0);
  ReleaseBusyFlag(tree.host, mine, path);
  EXPECT_FALSE(tree.Exists(path));
  BusyFlag third = TakeBusyFlag(os2, path);
  EXPECT_FALSE(third.refused);
  // Releasing deleted the file, so this is a fresh flag. A takeover here would mean that a normal
  // end had left something behind.
  EXPECT_FALSE(third.takenOver);
  ReleaseBusyFlag(tree.host, third, path);
}

// A run stopped dead at any step of making its flag: while it lives no second run starts
// beside it, and once it is gone the next run gets the flag, with ZELT's text, and leaves
// nothing behind in FLAGS.
TEST(RunSequence, AStopWhileTheFlagIsMadeNeverRefusesForGood) {
  const std::string path = "C:\\FIDO\\FLAGS\\ZELT.BSY";
  // Moves the stop one host operation further on each pass. The loop needs no count of the
  // operations: it ends after the first pass in which the stop was never reached, once that pass
  // has been checked too.
  for (int64_t stop = 1;; ++stop) {
    SCOPED_TRACE("stop at " + std::to_string(stop));
    NodeTree tree;
    tree.WriteConfig();
    // A second host over the same C: directory plays the process that dies, while tree.host plays
    // the runs that come after it.
    TestHost stopped(tree.root + "/c");
    stopped.env = tree.host.env;
    stopped.keepSteps = true;
    stopped.Arm({HostFault::kStop, stop});
    RunContext onStopped(stopped, Flavour::kDos);
    TakeBusyFlag(onStopped, path);
    const bool finished = !stopped.FaultFired();
    // The steps before the stop were done; a lock among them is held while the run lives.
    bool locked = false;
    // The operation at which the stop falls was not carried out, so it must not count: with stop
    // 3, only indexes 0 and 1 are looked at. When the stop never fired, all recorded steps count.
    for (size_t i = 0; i < stopped.steps().size() && (finished || i + 1 < size_t(stop)); ++i) {
      locked = locked || stopped.steps()[i].op == HostOp::kLock;
    }

    RunContext dos(tree.host, Flavour::kDos);
    BusyFlag beside = TakeBusyFlag(dos, path);
    // Before the lock is taken a second run may win the flag; from the lock onwards it must be
    // refused. This has to be checked while the stopped host's handles are still open.
    EXPECT_EQ(beside.refused, locked);
    ReleaseBusyFlag(tree.host, beside, path);
    // Stands for the end of the dead process, whose locks go with its handles. Only from here on
    // must the flag be free to take.
    stopped.CloseLeftHandles();

    BusyFlag next = TakeBusyFlag(dos, path);
    EXPECT_FALSE(next.refused);
    EXPECT_GT(next.handle, 0);
    EXPECT_EQ(tree.Read(path), "ZELT v2.00b for DOS");
    // Any helper file left by the stopped attempt would show up as a second name.
    EXPECT_EQ(tree.List("C:\\FIDO\\FLAGS"), std::vector<std::string>{"ZELT.BSY"});
    ReleaseBusyFlag(tree.host, next, path);
    EXPECT_TRUE(tree.List("C:\\FIDO\\FLAGS").empty());
    if (finished) break;
  }
}

TEST(RunSequence, BusyFlagNamesTheProgramAndItsPlatform) {
  for (Flavour flavour : {Flavour::kDos, Flavour::kOs2}) {
    NodeTree tree;
    tree.WriteConfig();
    // A run normally deletes its flag at the end. Making that delete fail keeps the file so its
    // text can be read, and the run must still report 0.
    tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "ZELT.BSY");
    ASSERT_EQ(tree.Run({"-SCAN"}, flavour), 0);
    EXPECT_EQ(tree.Read("C:\\FIDO\\FLAGS\\ZELT.BSY"),
              flavour == Flavour::kDos ? "ZELT v2.00b for DOS" : "ZELT v2.00b for OS/2");
  }
}

TEST(RunSequence, ALogThatCannotBeOpenedStopsTheRunAndFreesTheBusyFlag) {
  NodeTree tree;
  tree.WriteConfig();
  // The flag is already held when the log is opened, so this failure exit has to release it; the
  // last check of the test covers that.
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "ZELT.LOG");
  EXPECT_EQ(tree.Run({"-SCAN"}), -1);
  // The file and the line that names it, so that the operator knows which to mend.
  EXPECT_NE(tree.host.console.find("Can't open/create log file C:\\FIDO\\ZELT.LOG! Error: 5 \n"
                                   "Config line 13: LOG C:\\FIDO\\ZELT.LOG\n"),
            std::string::npos)
      << tree.host.console;
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\FLAGS\\ZELT.BSY"));
}

TEST(RunSequence, AMisspeltKeywordIsNamedWithItsLineBesideTheSettingItLeftOut) {
  NodeTree tree;
  std::string config = NodeTree::StandardConfig();
  config.replace(config.find("ADDRESS"), 7, "ADRESS");
  tree.Write(kConfigFile, config);
  EXPECT_EQ(tree.Run({"-SCAN"}), -1);
  const std::string& console = tree.host.console;
  EXPECT_NE(console.find("ADDRESS must be set!\n"), std::string::npos) << console;
  EXPECT_NE(
      console.find(
          "Unknown command ' ADRESS ' in config file! RTFM!\nConfig line 2: ADRESS 2:5020/52\n"),
      std::string::npos)
      << console;
}

TEST(RunSequence, ExitCodesTellAFailedModeFromACleanRun) {
  struct Case {
    const char* config;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"EXITCODES\r\n", {"-VIEW", "foo"}, 1},
      {"EXITCODES\r\n", {"-DEL", "5020/1", "99"}, 1},
      {"EXITCODES\r\n", {"-MOVE", "5020/1", "C:\\NONEXISTENT"}, 1},
      {"EXITCODES\r\n", {"-VIEW", "5020/1"}, 0},
      {"EXITCODES\r\n", {"-SCAN", "-KILL"}, 0},
      // Event schedulers read any status but 0 as a failed event: without the keyword, 0.
      {"", {"-VIEW", "foo"}, 0},
      {"", {"-DEL", "5020/1", "99"}, 0},
  };
  for (const Case& c : cases) {
    // Reads args[1], so a case added to the table needs at least two arguments.
    SCOPED_TRACE(std::string(c.config) + c.args[0] + " " + c.args[1]);
    NodeTree tree;
    tree.WriteConfig(c.config);
    // List and base agree on a single attach, which puts number 99 out of range.
    tree.Write(testing_base::kNormalList, testing_base::ListOf({"C:\\FILES\\A.ZIP"}));
    tree.Write(testing_base::kNormalBase,
               testing_base::Record(testing_base::kToday, "C:\\FILES\\A.ZIP"));
    EXPECT_EQ(tree.Run(c.args), c.status) << tree.host.console;
  }
}

TEST(RunSequence, AShortFormWithoutABaseNamesTheNodeOfAnotherZoneThatHasOne) {
  NodeTree tree;
  tree.WriteConfig("AKA 21:4/177 46:1/100\r\n");
  // 21:4/200 has a base; 2:4/200, which the short form 4/200 means, has none.
  tree.Write(std::string(kBase) + "0L004068.00",
             testing_base::Record(testing_base::kToday, "C:\\A.ZIP"));
  // The short form takes its zone from the main address, 2:5020/52, and not from an AKA. The hint
  // names the other node but must not silently switch to it.
  tree.Run({"-VIEW", "4/200"});
  EXPECT_NE(tree.host.console.find("2:4/200 has no base; 21:4/200 has one\n"), std::string::npos)
      << tree.host.console;
  EXPECT_NE(tree.LogText().find("2:4/200 has no base; 21:4/200 has one\r\n"), std::string::npos);
  // The full form means what it says.
  tree.host.console.clear();
  tree.Run({"-VIEW", "2:4/200"});
  EXPECT_EQ(tree.host.console.find("has one"), std::string::npos);
}

}  // namespace
}  // namespace zelt
