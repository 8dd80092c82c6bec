#include "config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "node_tree.h"

namespace zelt {
namespace {

// Applied cuts this off only where the console starts with it, so any other opening output stays
// in the text that the tests compare.
constexpr const char* kParsing = "Parsing config file C:\\ZELT\\ZELT.CTL\n";

// Reads and applies C:\ZELT\ZELT.CTL; console holds what came after the parsing line.
struct Applied {
  explicit Applied(NodeTree& tree, bool fillsNew = true) : ctx(tree.host, Flavour::kDos) {
    // Clearing first lets one tree serve several Applied runs, as in the Variables test, without
    // messages of the earlier run in the comparison.
    tree.host.console.clear();
    std::string path = kConfigFile;
    ConfigList list = ReadConfigFile(tree.host, path);
    result = ApplyConfig(ctx, list, fillsNew);
    console = tree.host.console;
    if (console.rfind(kParsing, 0) == 0) console.erase(0, std::string(kParsing).size());
  }
  RunContext ctx;
  bool result = false;
  std::string console;
};

// Removes the first occurrence of a line together with its two line-end characters, so the lines
// behind it move up by one number. A text without that line comes back unchanged.
std::string WithoutLine(std::string text, const std::string& line) {
  const size_t at = text.find(line + "\r\n");
  if (at != std::string::npos) text.erase(at, line.size() + 2);
  return text;
}

TEST(SettingsTest, StandardConfiguration) {
  NodeTree tree;
  // The standard lines already give NETMAIL with a trailing backslash. This later line without one
  // replaces that value, so the comparison below sees a path that ApplySettings completed itself.
  tree.WriteConfig("NETMAIL C:\\FIDO\\NETMAIL\r\n");
  Applied applied(tree);
  ASSERT_TRUE(applied.result) << applied.console;
  EXPECT_EQ(applied.console, "");
  const Settings& s = applied.ctx.settings;
  EXPECT_EQ(s.NETMAIL, kNetmail);  // the backslash added once, not twice
  EXPECT_EQ(s.FILEBOXES, kBoxes);
  EXPECT_EQ(s.PACKETS, kPackets);
  EXPECT_EQ(s.PASS, kPass);
  EXPECT_EQ(s.NEW, kNew);
  EXPECT_EQ(s.TIC, kTic);
  EXPECT_EQ(s.FLAGS, kFlags);
  EXPECT_EQ(s.BASE, kBase);
  EXPECT_EQ(s.OUTBOUND, kOutbound);
  EXPECT_EQ(s.TMP, kTmp);
  EXPECT_EQ(s.LOG, kLogFile);
  EXPECT_EQ(s.mainAddress, (FidoAddress{2, 5020, 52, 0}));
  // FREESPACE has to come from the standard lines, because its initial 0 is refused by
  // ApplySettings. The 1 and 100 below equal the initial values in Settings.
  EXPECT_EQ(s.FREESPACE, 1);
  EXPECT_EQ(s.SHARE, 1);
  EXPECT_EQ(s.ARC_SIZE, 100);
  EXPECT_FALSE(s.DEBUG || s.NOBUSY || s.FULLLOG || s.NOZONE || s.KEEPHEADER || s.NOSYNC);
}

TEST(SettingsTest, ValuesAndTheirForms) {
  struct Case {
    const char* lines;
    std::function<bool(const Settings&)> holds;
    const char* what;
  };
  // These cases look at the resulting settings and not at the remarks that some of them cause,
  // such as the one for 12ABC. For the wrapped number, 70000 - 65536 = 4464 is what 16 bits keep.
  // ARC_SIZE may be a lone minus because a digit is demanded of the keep times but not of the
  // other numbers here.
  const Case cases[] = {
      {"SHARE 5\r\nKEEP_FILES 12ABC\r\nKEEP_ARC -3\r\n",
       [](const Settings& s) { return s.SHARE == 5 && s.KEEP_FILES == 12 && s.KEEP_ARC == -3; },
       "numbers read up to the first non-digit"},
      {"ARC_SIZE -\r\n", [](const Settings& s) { return s.ARC_SIZE == 0; }, "no digits give 0"},
      {"ARC_SIZE 70000\r\n", [](const Settings& s) { return s.ARC_SIZE == 4464; },
       "16-bit numbers wrap"},
      {"SHARE\r\nARC_SIZE\r\nSORT\r\nMESSAGE\r\n",
       [](const Settings& s) {
         // ApplyRecord returns before it reaches the number and word keywords when a line has no
         // value, so the initial values of Settings remain.
         return s.SHARE == 1 && s.ARC_SIZE == 100 && s.SORT == kSortNo && s.MESSAGE == kMessageNo;
       },
       "a number, SORT or MESSAGE without a value keeps the default"},
      {"SORT ARC\r\nMESSAGE ALWAYS\r\n",
       [](const Settings& s) { return s.SORT == kSortArc && s.MESSAGE == kMessageAlways; },
       "SORT and MESSAGE words"},
      {"SORT FILE\r\nSORT BYSIZE\r\nMESSAGE ONE\r\nMESSAGE TWO\r\n",
       [](const Settings& s) { return s.SORT == kSortFile && s.MESSAGE == kMessageOne; },
       "an unknown word leaves the setting as it was"},
      {"SORT ARC\r\nSORT NO\r\n", [](const Settings& s) { return s.SORT == kSortNo; },
       "a later line wins"},
      {"FREESPACE 32767\r\n", [](const Settings& s) { return s.FREESPACE == 32767; }, "FREESPACE"},
      {"NOBUSY\r\n", [](const Settings& s) { return s.NOBUSY && s.DEBUG; },
       "NOBUSY turns DEBUG on"},
      {"NOSYNC\r\n", [](const Settings& s) { return s.NOSYNC && !s.DEBUG; }, "NOSYNC"},
      {"FULLLOG\r\nNOZONE\r\nKEEPHEADER ON\r\n",
       [](const Settings& s) { return s.FULLLOG && s.NOZONE && s.KEEPHEADER && !s.DEBUG; },
       "switches"},
      {"ADDRESS 2:5020/52.7\r\n",
       [](const Settings& s) {
         // The standard lines already gave 2:5020/52. A second ADDRESS replaces the first, and the
         // point 7 shows which of the two is in effect.
         return s.mainAddress == FidoAddress{2, 5020, 52, 7};
       },
       "ADDRESS with a point"},
      {"EXCLUDE ALL\r\n", [](const Settings& s) { return s.EXCLUDE.entries[0].zone == -1; },
       "EXCLUDE ALL"},
      {"", [](const Settings& s) { return s.MAILER == kMailerTMail && s.BSO.empty(); },
       "T-Mail is the mailer unless a line says otherwise"},
      {"MAILER BINKD\r\nBSO C:\\Fido\\Tmp\r\n",
       [](const Settings& s) { return s.MAILER == kMailerBinkd && s.BSO == "C:\\Fido\\Tmp\\"; },
       "MAILER BINKD with its outbound, spelled as written"},
  };
  // A new tree for each case keeps one case's lines out of the next. The checks are EXPECT and not
  // ASSERT, so a failing case is named by its what text and the remaining ones still run.
  for (const Case& c : cases) {
    NodeTree tree;
    tree.WriteConfig(c.lines);
    Applied applied(tree);
    EXPECT_TRUE(applied.result) << c.what << ": " << applied.console;
    EXPECT_TRUE(c.holds(applied.ctx.settings)) << c.what;
  }
}

// binkd's outbound must be there: one that did not mount would read as all sent.
TEST(SettingsTest, BinkdNeedsItsOutbound) {
  struct Case {
    const char* lines;
    const char* console;
  };
  const Case cases[] = {
      {"MAILER BINKD\r\n", "Path to binkd outbound not found!\n"},
      {"MAILER BINKD\r\nBSO C:\\NOWHERE\\\r\n",
       "Path to binkd outbound not exist!\nConfig line 16: BSO C:\\NOWHERE\\\n"},
  };
  for (const Case& c : cases) {
    NodeTree tree;
    tree.WriteConfig(c.lines);
    Applied applied(tree);
    EXPECT_FALSE(applied.result) << c.lines;
    // A search instead of an exact comparison: the message may stand anywhere in the output.
    EXPECT_NE(applied.console.find(c.console), std::string::npos) << applied.console;
  }
}

TEST(SettingsTest, ValuesReadOtherwiseThanTheyLookAreNamedWithTheirLine) {
  struct Case {
    const char* lines;  // from line 15 on, behind the standard lines
    const char* console;
    std::function<bool(const Settings&)> holds;  // the readings stay as they were
  };
  // The remarks quote the value as it was read, so a lower-case off is shown as 'OFF'. ApplyWord
  // names the word still in effect, which is NO at first but ARC once SORT ARC came before the bad
  // line. A sign with digits is a whole number, so SHARE +2 and KEEP_ARC -1 pass without a remark
  // while 50 K gets one.
  const Case cases[] = {
      {"sort FIEL\r\n", "Config line 15: 'FIEL' is no value of SORT, NO is used\n",
       [](const Settings& s) { return s.SORT == kSortNo; }},
      {"SORT ARC\r\nSORT BYSIZE\r\n", "Config line 16: 'BYSIZE' is no value of SORT, ARC is used\n",
       [](const Settings& s) { return s.SORT == kSortArc; }},
      {"message ALLWAYS\r\n", "Config line 15: 'ALLWAYS' is no value of MESSAGE, NO is used\n",
       [](const Settings& s) { return s.MESSAGE == kMessageNo; }},
      {"NOBUSY off\r\nFULLLOG\r\n", "Config line 15: 'OFF' is no value of NOBUSY, ON is used\n",
       [](const Settings& s) { return s.NOBUSY && s.DEBUG && s.FULLLOG; }},
      {"NODE 2:5020/1 -ONCE -F10\r\n", "Config line 15: unknown NODE option '-ONCE' ignored\n",
       [](const Settings& s) {
         // -ONCE must not be taken for -ONE, so the message mode stays NO. The unknown option does
         // not end the line either: -F10 behind it still sets 10 days.
         return s.NODE.rows[0].keepFiles == 10 && s.NODE.rows[0].messageMode == kMessageNo;
       }},
      {"NODE 1 -S50K - -NOX -M2 -PKEY\r\n",
       "Config line 15: value of NODE option -S read as 50\n"
       "Config line 15: unknown NODE option '-' ignored\n"
       "Config line 15: unknown NODE option '-NOX' ignored\n",
       [](const Settings& s) { return s.NODE.rows[0].arcSize == 50 && s.NODE.rows[0].mFlag == 1; }},
      {"freespace 1O00\r\n", "Config line 15: value of FREESPACE read as 1\n",
       [](const Settings& s) { return s.FREESPACE == 1; }},
      {"ARC_SIZE 50 K\r\nSHARE +2\r\nKEEP_ARC -1\r\n",
       "Config line 15: value of ARC_SIZE read as 50\n",
       [](const Settings& s) { return s.ARC_SIZE == 50 && s.SHARE == 2 && s.KEEP_ARC == -1; }},
      // A comma where a blank belongs: the node is read, the point is lost, and it is told.
      {"AKA 21:4/177 46:1/100,7\r\n",
       "Config line 15: '46:1/100,7' is no address, 46:1/100.0 is used\n",
       [](const Settings& s) {
         // ApplyAddressList finds the entry to show by position. The list was empty and the bad
         // word is the second, so the slot is 0 + 1 and the remark prints entries[1].
         return s.AKA.Count() == 2 && s.AKA.entries[1] == FidoAddress{46, 1, 100, 0};
       }},
      {"EXCLUDE 2:5020/999 ALL\r\n",
       "Config line 15: 'ALL' among the addresses of EXCLUDE, ALL is used\n",
       [](const Settings& s) { return s.EXCLUDE.entries[0].zone == -1; }},
      {"ADDRESS 2:5020/77\r\n", "Config line 15: a second ADDRESS line, 2:5020/77 is used\n",
       [](const Settings& s) {
         // Unlike a malformed ADDRESS, a repeated one does not stop the configuration: the later
         // address wins over 2:5020/52 and the remark says so.
         return s.mainAddress == FidoAddress{2, 5020, 77, 0};
       }},
      // What the values allow passes without a word.
      {"SORT FILE\r\nMESSAGE ALWAYS\r\nDEBUG\r\nNODE 1 -ALWAYS -NO -ONE -MAIL -F1 -A2 -S3 "
       "D:\\X\r\nAKA 21:4/177 .7 5020/1 3\r\nEXCLUDE ALL\r\n",
       "", [](const Settings& s) { return s.SORT == kSortFile && s.MESSAGE == kMessageAlways; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    NodeTree tree;
    tree.WriteConfig(c.lines);
    Applied applied(tree);
    // A remark alone leaves the configuration accepted, which separates these lines from the
    // errors tested further down.
    EXPECT_TRUE(applied.result);
    EXPECT_EQ(applied.console, c.console);
    EXPECT_TRUE(c.holds(applied.ctx.settings));
    // Each remark waits for the log, without its line end.
    std::string remarks;
    // Putting the line ends back makes the collected remarks comparable with the console text,
    // which shows that both received the same lines in the same order.
    for (const std::string& remark : applied.ctx.configRemarks) remarks += remark + "\n";
    EXPECT_EQ(remarks, c.console);
  }
}

// ApplyRecord completes short addresses with the main address in effect at that line and stores
// the result. Moving an ADDRESS line therefore changes the entries behind it but not those before
// it.
TEST(SettingsTest, AddressListsTakeTheMainAddressOfTheirTime) {
  NodeTree tree;
  // The first AKA stands before the standard lines and so before any ADDRESS. The lines after them
  // see 2:5020/52, and the last AKA sees 3:200/1.
  tree.Write(kConfigFile, "AKA 1\r\n" + NodeTree::StandardConfig() +
                              "AKA 7 .5 5030/3\r\nEXCLUDE 4 1:100/2\r\nNODE 9 -F3\r\n"
                              "ADDRESS 3:200/1\r\nAKA 8\r\n");
  Applied applied(tree);
  ASSERT_TRUE(applied.result) << applied.console;
  const Settings& s = applied.ctx.settings;
  // An ASSERT, because the entries below are read by index and must be there.
  ASSERT_EQ(s.AKA.Count(), 5u);
  EXPECT_EQ(s.AKA.entries[0], (FidoAddress{2, 5020, 1, 0}));  // the built-in default's net
  EXPECT_EQ(s.AKA.entries[1], (FidoAddress{2, 5020, 7, 0}));
  // .5 takes its node from the word before it: the result is 7.5, not 52.5 after the main address.
  EXPECT_EQ(s.AKA.entries[2], (FidoAddress{2, 5020, 7, 5}));
  EXPECT_EQ(s.AKA.entries[3], (FidoAddress{2, 5030, 3, 0}));
  EXPECT_EQ(s.AKA.entries[4], (FidoAddress{3, 200, 8, 0}));
  ASSERT_EQ(s.EXCLUDE.Count(), 2u);
  // EXCLUDE and NODE were read before ADDRESS 3:200/1, so they keep zone 2 and net 5020 although
  // the main address ends up in zone 3.
  EXPECT_EQ(s.EXCLUDE.entries[0], (FidoAddress{2, 5020, 4, 0}));
  EXPECT_EQ(s.EXCLUDE.entries[1], (FidoAddress{1, 100, 2, 0}));
  EXPECT_EQ(s.NODE.rows[0].address, (FidoAddress{2, 5020, 9, 0}));
  EXPECT_EQ(s.mainAddress, (FidoAddress{3, 200, 1, 0}));
}

// Robot names beyond kMaxRobots are passed over and the configuration is still accepted. The ten
// kept are the first ones, in file order.
TEST(SettingsTest, ElevenRobotLinesKeepTen) {
  NodeTree tree;
  std::string lines;
  for (int i = 1; i <= 11; ++i) lines += "ROBOT tic robot " + std::to_string(i) + "\r\n";
  tree.WriteConfig(lines);
  Applied applied(tree);
  ASSERT_TRUE(applied.result) << applied.console;
  const auto& robots = applied.ctx.settings.ROBOT;
  ASSERT_EQ(robots.size(), 10u);
  // A whole value is one name, blanks included. It has to be stored in upper case because
  // RobotKindOf upper-cases the sender but compares the ROBOT text as it stands.
  EXPECT_EQ(robots[0], "TIC ROBOT 1");
  EXPECT_EQ(robots[9], "TIC ROBOT 10");
}

TEST(SettingsTest, MissingSettingsAreReportedTogetherBeforeAnyDirectoryTest) {
  NodeTree tree;
  // With TIC gone, a directory test would add an error of its own. Its absence from the expected
  // text shows that ApplySettings returned after the missing-setting checks.
  std::filesystem::remove_all(tree.HostPath(kTic));
  std::string text = NodeTree::StandardConfig();
  text = WithoutLine(text, "NETMAIL C:\\FIDO\\NETMAIL\\");
  text = WithoutLine(text, "ADDRESS 2:5020/52");
  tree.Write(kConfigFile, text + "FREESPACE ABC\r\n");
  Applied applied(tree);
  EXPECT_FALSE(applied.result);
  EXPECT_EQ(applied.console,
            "Config line 13: value of FREESPACE read as 0\n"
            "Netmail path not found!\nADDRESS must be set!\n");
}

// The expected text follows the order of kMissingChecks, with ADDRESS last because it is tested
// after that table.
TEST(SettingsTest, AnEmptyOrUnreadableFileReportsEverySetting) {
  const char* everything =
      "Netmail path not found!\n"
      "Box path not found!\n"
      "Packets path not found!\n"
      "Path to passtrough files not found!\n"
      "New fileecho path not found!\n"
      "Path to TIC files not found!\n"
      "Path to T-Mail flags not found!\n"
      "Path to attach base not found!\n"
      "Log file definition not found!\n"
      "Path to temporary files not found!\n"
      "Path to outbound arcmail not found!\n"
      "ADDRESS must be set!\n";
  // No configuration file has been written yet. The read error is printed, and the settings still
  // go through their checks, so the full list of complaints follows it.
  NodeTree tree;
  Applied missing(tree);
  EXPECT_FALSE(missing.result);
  EXPECT_EQ(missing.console, std::string("Can't open config file! Dos error 2\n") + everything);

  // Keywords without values count as not given.
  tree.Write(kConfigFile,
             "NETMAIL\r\nFILEBOXES\r\nPACKETS\r\nPASS\r\nNEW\r\nTIC\r\nFLAGS\r\nBASE\r\nLOG\r\n"
             "TMP\r\nOUTBOUND ;\r\nADDRESS\r\nFREESPACE 10\r\n");
  // The same tree now has a file. A path keyword without a value stores an empty text, and ADDRESS
  // without one returns before addressGiven is set, so both count as missing. The semicolon after
  // OUTBOUND gives it no value either.
  Applied valueless(tree);
  EXPECT_FALSE(valueless.result);
  EXPECT_EQ(valueless.console, everything);
}

TEST(SettingsTest, DirectoryProblemsAreReportedTogetherInTheirOrder) {
  NodeTree tree;
  for (const char* dir :
       {kNetmail, kBoxes, kPackets, kPass, kNew, kTic, kFlags, kBase, kOutbound, kTmp}) {
    std::filesystem::remove_all(tree.HostPath(dir));
  }
  // BASE now has the same path as FILEBOXES, but no uniqueness error is expected, since that
  // comparison waits until the directories were all found. The FREESPACE check does not wait for
  // them, so its error closes the list. The other errors come in the order of kDirectoryChecks,
  // not in that of the file.
  tree.WriteConfig("FREESPACE ABC\r\nBASE C:\\FIDO\\BOXES\r\n");
  Applied applied(tree);
  EXPECT_FALSE(applied.result);
  // Each error names the line that gave the setting, the last of two for BASE.
  EXPECT_EQ(applied.console,
            "Config line 15: value of FREESPACE read as 0\n"
            "Path to packets not exist!\nConfig line 5: PACKETS C:\\FIDO\\PACKETS\\\n"
            "Path to netmail not exist!\nConfig line 3: NETMAIL C:\\FIDO\\NETMAIL\\\n"
            "Path to fileboxes not exist!\nConfig line 4: FILEBOXES C:\\FIDO\\BOXES\\\n"
            "Path to flags not exist!\nConfig line 9: FLAGS C:\\FIDO\\FLAGS\\\n"
            "Path to passtrough files not exist!\nConfig line 6: PASS C:\\FIDO\\PASS\\\n"
            "Path to TIC not exist!\nConfig line 8: TIC C:\\FIDO\\TIC\\\n"
            "Path to temporary files not exist!\nConfig line 12: TMP C:\\FIDO\\TMP\\\n"
            "Path to new files place not exist!\nConfig line 7: NEW C:\\FIDO\\NEW\\\n"
            "Path to outbound arcmail not exist!\nConfig line 11: OUTBOUND C:\\FIDO\\OUT\\\n"
            "Path to attach base not exist!\nConfig line 16: BASE C:\\FIDO\\BOXES\n"
            "Needed free space must be specified!\nConfig line 15: FREESPACE ABC\n");
}

// A typo in a node's own directory is no new directory: the first -SCAN would make it, and
// the node's mail would go where nobody collects it.
TEST(SettingsTest, ANodesOwnDirectoryMustExist) {
  NodeTree tree;
  tree.WriteConfig("NODE 2:5020/300 -PKEY C:\\FIDO\\SPECAIL\\\r\n");
  // Removing the directory after the configuration is written makes sure that it is absent when
  // ApplySettings looks for it.
  std::filesystem::remove_all(tree.HostPath("C:\\FIDO\\SPECAIL"));
  Applied applied(tree);
  EXPECT_FALSE(applied.result);
  // The echoed line hides the password behind eight asterisks whatever its length, here three
  // characters, so the console does not reveal even that.
  EXPECT_EQ(applied.console,
            "Path to node directory not exist!\n"
            "Config line 15: NODE 2:5020/300 -P******** C:\\FIDO\\SPECAIL\\\n");
  // Checking the configuration must not itself create the directory that it reports.
  EXPECT_FALSE(tree.Exists("C:\\FIDO\\SPECAIL"));
}

TEST(SettingsTest, ADirectoryThatCannotBeSearchedDoesNotExist) {
  NodeTree tree;
  tree.WriteConfig();
  // The directory stays on the disk and just the search of it is made to fail. PathExists then has
  // to answer no, so an unreadable directory stops the run like an absent one.
  tree.host.Fail(HostOp::kFindFirst, 5, "\\OUT\\");
  Applied applied(tree);
  EXPECT_FALSE(applied.result);
  EXPECT_EQ(applied.console,
            "Path to outbound arcmail not exist!\nConfig line 11: OUTBOUND C:\\FIDO\\OUT\\\n");
}

TEST(SettingsTest, AttachBaseMustBeUnique) {
  struct Case {
    const char* lines;
    const char* console;
  };
  const Case cases[] = {
      {"BASE C:\\FIDO\\BOXES\\\r\n",
       "Path to attach base must be unique!\nConfig line 15: BASE C:\\FIDO\\BOXES\\\n"},
      {"BASE C:\\FIDO\\BOXES\r\n",
       "Path to attach base must be unique!\nConfig line 15: BASE C:\\FIDO\\BOXES\n"},
      {"BASE C:\\FIDO\\OUT\\\r\n",
       "Path to attach base must be unique!\nConfig line 15: BASE C:\\FIDO\\OUT\\\n"},
      {"BASE C:\\FIDO\\OUT\\\r\nFREESPACE 0\r\n",
       "Path to attach base must be unique!\nConfig line 15: BASE C:\\FIDO\\OUT\\\n"
       "Needed free space must be specified!\nConfig line 16: FREESPACE 0\n"},
      // Only the texts count: another spelling of one directory passes.
      {"BASE FIDO\\BOXES\\\r\n", ""},
  };
  for (const Case& c : cases) {
    NodeTree tree;
    tree.WriteConfig(c.lines);
    Applied applied(tree);
    // An empty expected console doubles as the sign that the configuration is accepted.
    EXPECT_EQ(applied.result, std::string(c.console).empty()) << c.lines;
    EXPECT_EQ(applied.console, c.console) << c.lines;
  }

  // With a directory missing, the uniqueness is not looked at.
  NodeTree tree;
  std::filesystem::remove_all(tree.HostPath(kTic));
  tree.WriteConfig("BASE C:\\FIDO\\BOXES\\\r\n");
  Applied applied(tree);
  EXPECT_FALSE(applied.result);
  EXPECT_EQ(applied.console, "Path to TIC not exist!\nConfig line 8: TIC C:\\FIDO\\TIC\\\n");
}

TEST(SettingsTest, FreeSpaceOfTheDriveOfNew) {
  struct Case {
    const char* freespace;
    int64_t free;
    bool ok;
  };
  // FREESPACE counts kilobytes and the host answers in bytes: 500 * 1024 = 512000, and 32767 *
  // 1024 = 33553408. Exactly the needed amount passes and one byte less fails. The unknown answer
  // -1 becomes 0xFFFFFFFF as an unsigned 32-bit number, so no requirement exceeds it.
  const Case cases[] = {
      {"500", 512000, true},
      {"500", 511999, false},
      {"32767", 33553408, true},
      {"32767", 33553407, false},
      {"1", -1, true},  // free space unknown
      {"1", 0xFFFFFFFE, true},
      {"-1", 0xFFFFFFFE, true},  // -1 KB is 0xFFFFFC00 bytes as an
                                 // unsigned number
      {"-1", 0xFFFFFBFF, false},
  };
  for (const Case& c : cases) {
    NodeTree tree;
    tree.WriteConfig(std::string("FREESPACE ") + c.freespace + "\r\n");
    tree.host.freeSpace = c.free;
    Applied applied(tree);
    EXPECT_EQ(applied.result, c.ok) << c.freespace << " " << c.free;
    EXPECT_EQ(applied.console,
              c.ok ? ""
                   : std::string("No enough disk space!\nConfig line 15: FREESPACE ") +
                         c.freespace + "\n")
        << c.freespace;
  }
}

// With fillsNew false, ApplySettings returns before it asks the host, so even a full disk does not
// keep the run from starting.
TEST(SettingsTest, OnlyARunThatFillsNewLooksAtItsFreeSpace) {
  NodeTree tree;
  tree.WriteConfig("FREESPACE 500\r\n");
  tree.host.freeSpace = 0;
  Applied other(tree, false);
  EXPECT_TRUE(other.result) << other.console;
  EXPECT_EQ(other.console, "");
  // The count proves that the drive was not asked at all, rather than asked and its answer
  // ignored.
  EXPECT_EQ(tree.host.Calls(HostOp::kFreeSpace), 0);
  // The amount is still required of every run.
  tree.WriteConfig("FREESPACE 0\r\n");
  // The test for a zero FREESPACE stands before the return for runs that do not fill NEW, so this
  // run fails as well.
  Applied unset(tree, false);
  EXPECT_FALSE(unset.result);
  EXPECT_EQ(unset.console, "Needed free space must be specified!\nConfig line 15: FREESPACE 0\n");
}

TEST(SettingsTest, KeepTimesWithoutADigitStopTheConfiguration) {
  struct Case {
    const char* lines;
    const char* message;
    // Compared just for accepted cases, since a refused configuration stops at the bad line.
    int16_t keepFiles;
    bool accepted;
  };
  // A refused line is echoed as written, so ten keeps its lower case. On a NODE line one bad keep
  // option is enough: -F3 is valid, but the bare -A stops the run. -ALWAYS is not mistaken for
  // such an -A, and -S without a number is read as 0 with a remark, as it is no keep time.
  const Case cases[] = {
      {"KEEP_FILES ten\r\n",
       "Value of KEEP_FILES is not a number!\nConfig line 15: KEEP_FILES ten\n", 0, false},
      {"KEEP_ARC -\r\n", "Value of KEEP_ARC is not a number!\nConfig line 15: KEEP_ARC -\n", 0,
       false},
      {"KEEP_ARC + days\r\n",
       "Value of KEEP_ARC is not a number!\nConfig line 15: KEEP_ARC + days\n", 0, false},
      {"NODE 2:5020/1 -FTEN\r\n",
       "Value of NODE option -F is not a number!\nConfig line 15: NODE 2:5020/1 -FTEN\n", 0, false},
      {"NODE 2:5020/1 -F3 -A\r\n",
       "Value of NODE option -A is not a number!\nConfig line 15: NODE 2:5020/1 -F3 -A\n", 0,
       false},
      // Leading digits are read as ever, and said so; a value-less keyword is not reported.
      {"KEEP_FILES 10DAYS\r\n", "Config line 15: value of KEEP_FILES read as 10\n", 10, true},
      {"KEEP_FILES x5\r\n", "Config line 15: value of KEEP_FILES read as 0\n", 0, true},
      {"KEEP_FILES\r\n", "", 0, true},
      {"KEEP_FILES 7\r\nNODE 2:5020/1 -ALWAYS -F2 -S -M\r\n",
       "Config line 16: value of NODE option -S read as 0\n", 7, true},
      // The other numbers keep their reading: no digits give 0.
      {"ARC_SIZE big\r\nSHARE none\r\n",
       "Config line 15: value of ARC_SIZE read as 0\nConfig line 16: value of SHARE read as 0\n", 0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    NodeTree tree;
    tree.WriteConfig(c.lines);
    Applied applied(tree);
    EXPECT_EQ(applied.result, c.accepted);
    EXPECT_EQ(applied.console, c.message);
    if (applied.result) {
      EXPECT_EQ(applied.ctx.settings.KEEP_FILES, c.keepFiles);
    }
  }
}

TEST(SettingsTest, FreeSpaceIsAskedOfNewsDrive) {
  NodeTree tree;
  tree.WriteConfig();
  // Zero free bytes would fail the 1 KB that the standard lines ask for, so the run can pass only
  // if the question went to the drive that answers "unknown".
  tree.host.freeSpace = 0;
  // C: is drive 3; only that drive answers "unknown", which passes.
  tree.host.Fail(HostOp::kFreeSpace, 15, "3");
  Applied applied(tree);
  EXPECT_TRUE(applied.result) << applied.console;
  EXPECT_EQ(tree.host.Calls(HostOp::kFreeSpace), 1);
}

TEST(SettingsTest, Variables) {
  NodeTree tree;
  tree.host.env["ZTMP"] = "c:\\fido\\tmp";
  tree.WriteConfig("TMP %ZTMP%\r\n");
  Applied expanded(tree);
  EXPECT_TRUE(expanded.result) << expanded.console;
  // Values from the file are upper-cased when read, but the variable is expanded after that, so
  // its text keeps its lower case. The closing backslash is added later, by the directory checks.
  EXPECT_EQ(expanded.ctx.settings.TMP, "c:\\fido\\tmp\\");

  // A failed expansion stops at once: later lines and every check are skipped.
  tree.WriteConfig("TMP %NOSUCH%\\OUT\r\nNETMAIL\r\n");
  Applied undefined(tree);
  EXPECT_FALSE(undefined.result);
  EXPECT_EQ(undefined.console,
            "Variable NOSUCH not defined!\nCommand TMP=%NOSUCH%\\OUT is invalid!\n"
            "Config line 15: TMP %NOSUCH%\\OUT\n");

  // A single percent sign is enough to send a value to ExpandVariable. It names no variable, so
  // the line is refused without the "not defined" message.
  tree.WriteConfig("SHARE 50%\r\n");
  Applied single(tree);
  EXPECT_FALSE(single.result);
  EXPECT_EQ(single.console, "Command SHARE=50% is invalid!\nConfig line 15: SHARE 50%\n");

  // A robot password may come from the environment, and is kept out of the message.
  tree.host.env["PW"] = "s3cret";
  tree.WriteConfig("NODE 2:5020/1 -P%PW% -F2\r\n");
  Applied password(tree);
  EXPECT_TRUE(password.result) << password.console;
  EXPECT_EQ(password.ctx.settings.NODE.rows[0].password, "s3cret");
  // The failing part is the variable at the end, but the whole line is printed twice, once as the
  // command and once as the line. Both must hide the -P value and still show the variable's name.
  tree.WriteConfig("NODE 2:5020/1 -PABCD -F2 %NOSUCH%\r\n");
  Applied hidden(tree);
  EXPECT_FALSE(hidden.result);
  EXPECT_EQ(hidden.console,
            "Variable NOSUCH not defined!\n"
            "Command NODE=2:5020/1 -P******** -F2 %NOSUCH% is invalid!\n"
            "Config line 15: NODE 2:5020/1 -P******** -F2 %NOSUCH%\n");
}

TEST(SettingsTest, InvalidAddress) {
  // ADDRESS needs both a colon and a slash: the first value lacks the colon, the second the slash
  // and the third both. The NETMAIL line behind it would add an error of its own if the
  // configuration did not stop here.
  for (const char* value : {"5020/1", "2:5020", "ABC"}) {
    NodeTree tree;
    tree.WriteConfig(std::string("ADDRESS ") + value + "\r\nNETMAIL\r\n");
    Applied applied(tree);
    EXPECT_FALSE(applied.result);
    EXPECT_EQ(applied.console, std::string("Command ADDRESS=") + value + " is invalid!\n" +
                                   "Config line 15: ADDRESS " + value + "\n");
  }
}

TEST(SettingsTest, ValuesTooLongForTheirUse) {
  // 3 + 145 = 148 characters, so the closing backslash brings a directory to exactly kMaxPath,
  // 149, and one more letter makes it too long. LOG is a file and gets no backslash, so it may
  // have that extra letter and fails at two.
  const std::string dir148 = "C:\\" + std::string(145, 'D');
  struct Case {
    std::string lines;
    std::string console;     // followed by the line, shown as written, when not empty
    std::string shown = {};  // the line as the console shows it, when it differs
  };
  // With a repeated -P or -K the last value counts, so a nine-character one followed by a short
  // one is accepted. The NETMAIL case at the limit fails with "not exist", which shows that it got
  // past the length check.
  const Case cases[] = {
      {"NETMAIL " + dir148 + "X\r\n", "Value of NETMAIL is too long!\n"},
      {"TMP " + std::string(10000, 'T') + "\r\n", "Value of TMP is too long!\n"},
      {"LOG " + dir148 + "XY\r\n", "Value of LOG is too long!\n"},
      {"ROBOT " + std::string(40, 'R') + "\r\n", "Value of ROBOT is too long!\n"},
      {"ROBOT " + std::string(10000, 'R') + "\r\n", "Value of ROBOT is too long!\n"},
      {"NODE 2:5020/1 -F1 " + dir148 + "X\r\n", "Value of NODE is too long!\n"},
      {"NODE 2:5020/1 -PNINECHARS\r\n", "Value of NODE option -P is too long!\n",
       "NODE 2:5020/1 -P********"},
      {"NODE 2:5020/1 -PNINECHARS -PSHORT\r\n", ""},
      // Cut to the eight bytes of the packet header, it would be a wrong password.
      {"NODE 2:5020/1 -KNINECHARS\r\n", "Value of NODE option -K is too long!\n",
       "NODE 2:5020/1 -K********"},
      {"NODE 2:5020/1 -KNINECHARS -KSHORT\r\n", ""},
      // At the limit: a path of 149 with its backslash, a name of 39.
      {"NETMAIL " + dir148 + "\\\r\n", "Path to netmail not exist!\n"},
      {"ROBOT " + std::string(39, 'R') + "\r\n", ""},
      {"LOG " + dir148 + "X\r\n", ""},
      {"NODE 2:5020/1 " + dir148 + "\r\n", ""},
      {"NODE 2:5020/1 -PEIGHTCHR\r\n", ""},
      {"NODE 2:5020/1 -KEIGHTCHR\r\n", ""},
  };
  for (const Case& c : cases) {
    NodeTree tree;
    tree.WriteConfig(c.lines);
    Applied applied(tree);
    EXPECT_EQ(applied.result, c.console.empty()) << c.lines.substr(0, 20);
    // Dropping the last two characters removes the line end. The separate shown text serves the
    // lines whose password is hidden on the console.
    const std::string shown = c.shown.empty() ? c.lines.substr(0, c.lines.size() - 2) : c.shown;
    EXPECT_EQ(applied.console,
              c.console.empty() ? "" : c.console + "Config line 15: " + shown + "\n")
        << c.lines.substr(0, 20);
  }
}

TEST(SettingsTest, ApplyingStartsFromEmptyLists) {
  NodeTree tree;
  tree.WriteConfig("ROBOT A\r\nAKA 1\r\nEXCLUDE 2\r\nNODE 3 -F1\r\n");
  // The context arrives with its lists already filled from the four lines above, so whatever the
  // second pass fails to clear would show up below.
  auto ctx = tree.Context();
  // A record made by hand, with B as both the read and the written value. It names none of the
  // other lists, so these have to be emptied by the clearing at the start of ApplySettings and not
  // by a line.
  ConfigList list{{"ROBOT", "B", "B", 1, "ROBOT B"}};
  ApplyConfig(*ctx, list, true);
  EXPECT_EQ(ctx->settings.ROBOT, std::vector<std::string>{"B"});
  EXPECT_EQ(ctx->settings.AKA.Count(), 0u);
  EXPECT_EQ(ctx->settings.EXCLUDE.Count(), 0u);
  // The first pass put node 3 of zone 2 into this row; zone 0 shows that the row is empty again.
  EXPECT_EQ(ctx->settings.NODE.rows[0].address.zone, 0);
}

// Zone 0 means that readers get no override. Under NOZONE they get the zone of the standard
// ADDRESS 2:5020/52, which is 2.
TEST(SettingsTest, ZoneOverride) {
  NodeTree tree;
  tree.WriteConfig();
  EXPECT_EQ(ZoneOverride(tree.Context()->settings), 0);
  tree.WriteConfig("NOZONE\r\n");
  EXPECT_EQ(ZoneOverride(tree.Context()->settings), 2);
}

}  // namespace
}  // namespace zelt
