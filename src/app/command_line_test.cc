/*
 * Feeds lists of words through ParseCommandLine and checks which become modes, which are refused,
 * and which end up as values or as the configuration path. The parser works on its arguments
 * alone, so no host or files are set up.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

// The parser starts at index 1, so a program path must stand first or the first word under test
// would be skipped.
RunOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "C:\\ZELT\\ZELT.EXE");
  return ParseCommandLine(words, "C:\\ZELT\\ZELT.CTL");
}

TEST(CommandLine, OptionWordsAreUpperCasedAndWhole) {
  RunOptions o = Parse({"-scan", "-Kill"});
  EXPECT_TRUE(o.scan);
  EXPECT_TRUE(o.kill);
  EXPECT_EQ(o.configPath, "C:\\ZELT\\ZELT.CTL");

  o = Parse({"-SCANX"});
  EXPECT_FALSE(o.scan);
  EXPECT_EQ(o.unknownOption, "-SCANX");
  EXPECT_EQ(o.configPath, "C:\\ZELT\\ZELT.CTL");
}

TEST(CommandLine, AWordWithADashIsAnOptionOrAMistake) {
  struct Case {
    std::vector<std::string> words;
    const char* unknown;  // empty: none
    const char* configPath;
  };
  // Parsing stops at the first unknown word: after "--scan" the "-VIEW" is not looked at, while
  // "my.ctl", taken before "-bogus", stays.
  const Case cases[] = {
      {{"-SACN"}, "-SACN", "C:\\ZELT\\ZELT.CTL"},
      {{"-KILL", "--scan", "-VIEW", "1"}, "--SCAN", "C:\\ZELT\\ZELT.CTL"},
      {{"my.ctl", "-bogus"}, "-BOGUS", "MY.CTL"},
      {{"-"}, "-", "C:\\ZELT\\ZELT.CTL"},
      // A configuration file whose name begins with a dash is named by its directory.
      {{"./-name.ctl", "-SCAN"}, "", "./-NAME.CTL"},
      // A mode's own values may begin with one: they are refused as values later.
      {{"-DEL", "5020/1", "-3"}, "", "C:\\ZELT\\ZELT.CTL"},
      {{"-VIEW", "-5"}, "", "C:\\ZELT\\ZELT.CTL"},
  };
  for (const Case& c : cases) {
    const RunOptions o = Parse(c.words);
    EXPECT_EQ(o.unknownOption, c.unknown) << c.words[0];
    EXPECT_EQ(o.configPath, c.configPath) << c.words[0];
  }
}

TEST(CommandLine, ValuesGoToTheFirstOptionThatWantsThem) {
  // viewNode is full when "2" comes, so "2" goes to delNode, "3" to delNumber, and the last word
  // is left for configPath.
  RunOptions o = Parse({"-VIEW", "1", "-DEL", "2", "3", "d:\\cfg\\my.ctl"});
  EXPECT_EQ(o.viewNode, "1");
  EXPECT_EQ(o.delNode, "2");
  EXPECT_EQ(o.delNumber, "3");
  EXPECT_EQ(o.configPath, "D:\\CFG\\MY.CTL");

  o = Parse({"-MOVE", "5020/1", "c:\\out", "second.ctl", "third.ctl"});
  EXPECT_EQ(o.moveNode, "5020/1");
  EXPECT_EQ(o.movePath, "C:\\OUT");
  EXPECT_EQ(o.configPath, "THIRD.CTL");  // a later one replaces an earlier one

  // Left unset, not 0, so that RunModes can refuse the mode.
  o = Parse({"-DEL", "5020/1"});
  EXPECT_FALSE(o.delNumber.has_value());
}

TEST(CommandLine, QuestionMarkAnywhereAsksForUsage) {
  EXPECT_TRUE(Parse({"-SCAN", "-?"}).usage);
  EXPECT_TRUE(Parse({"/?"}).usage);
  EXPECT_TRUE(Parse({"-VIEW", "1?"}).usage);
  EXPECT_FALSE(Parse({"-SCAN"}).usage);
}

}  // namespace
}  // namespace zelt
