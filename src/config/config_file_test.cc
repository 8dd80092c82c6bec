/*
 * Writes config text into a test file tree, reads it back and compares records, console text and
 * expanded values with what is expected. Most reader tests go through ReadText, which keeps just
 * keyword and value; line numbers and text as written are checked on the ConfigRecord itself.
 * CheckKeywords, ExpandVariable and SqueezeBlanks are called on values built in the test. Console
 * text piles up in the tree's host, so a test that checks it twice clears it in between.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include "node_tree.h"

namespace zelt {
namespace {

// The part of a record most tests compare. The value stays optional so that a keyword without a
// value differs from one with an empty value.
struct Expected {
  std::string keyword;
  std::optional<std::string> value;
  friend bool operator==(const Expected&, const Expected&) = default;
};

// Lets a failed comparison print the records in readable form; gtest finds it because it stands in
// the namespace of Expected.
std::ostream& operator<<(std::ostream& out, const Expected& record) {
  return out << "{" << record.keyword << ", " << record.value.value_or("<none>") << "}";
}

std::vector<Expected> ReadText(NodeTree& tree, const std::string& text) {
  tree.Write(kConfigFile, text);
  // A copy, because ReadConfigFile upper-cases the path it is given.
  std::string path = kConfigFile;
  std::vector<Expected> records;
  for (const ConfigRecord& record : ReadConfigFile(tree.host, path)) {
    records.push_back({record.keyword, record.value});
  }
  return records;
}

TEST(ConfigFileTest, LinesBecomeRecords) {
  struct Case {
    const char* text;
    std::vector<Expected> expected;
  };
  // Blanks before a semicolon are trimmed before the value is looked for: in "KEY ;comment" the
  // text ends at 3, where the blank also stands, so there is no value. Tabs count as blanks, and a
  // carriage return inside a line cuts off what follows it.
  const Case cases[] = {
      {"  netmail   c:\\fido\\netmail\\   ; the netmail area\r\n",
       {{"NETMAIL", "C:\\FIDO\\NETMAIL\\"}}},
      {"; only a comment\r\n   \r\n\t\r\n\r\n", {}},
      {"ROBOT  Tic  Robot\r\n", {{"ROBOT", "TIC ROBOT"}}},
      {"\tNODE\t2:5020/1\t\t-F10 \r\n", {{"NODE", "2:5020/1 -F10"}}},
      {"DEBUG\r\nfulllog;switch\nNOZONE \r\n", {{"DEBUG", {}}, {"FULLLOG", {}}, {"NOZONE", {}}}},
      {"SHARE 5\r\nLOG c:\\fido\\zelt.log   ", {{"SHARE", "5"}, {"LOG", "C:\\FIDO\\ZELT.LOG"}}},
      {"TMP C:\\TMP\\\r junk after a carriage return\n", {{"TMP", "C:\\TMP\\"}}},
      {"KEY ;comment right after the blank\n", {{"KEY", {}}}},
      {"A\nB\n\nC", {{"A", {}}, {"B", {}}, {"C", {}}}},
      {"", {}},
  };
  NodeTree tree;
  for (const Case& c : cases) EXPECT_EQ(ReadText(tree, c.text), c.expected) << c.text;
}

TEST(ConfigFileTest, ANulEndsTheLinesText) {
  NodeTree tree;
  const std::vector<Expected> expected = {{"TMP", "C:\\A"}, {"DEBUG", {}}};
  // The length 19 must be given, since a string made from the bare literal would stop at the NUL.
  // The NUL cuts its own line only: DEBUG after it is still read.
  EXPECT_EQ(ReadText(tree, std::string("TMP C:\\A\0B\r\nDEBUG\r\n", 19)), expected);
}

TEST(ConfigFileTest, RecordsKnowTheirLineAsTheFileWritesIt) {
  struct Case {
    std::string text;
    int line;
    std::string written;
    std::optional<std::string> writtenValue;
  };
  // Comment and empty lines give no record but are counted, so the LOG line is number 3. The
  // written text keeps tabs, case and comment, while writtenValue loses the comment and extra
  // blanks but keeps its case.
  const Case cases[] = {
      {"; first\r\n\r\n  Log\tc:\\Fido\\Zelt.log  ; here\r\n", 3,
       "  Log\tc:\\Fido\\Zelt.log  ; here", "c:\\Fido\\Zelt.log"},
      {"Robot  Tic   Robot\n", 1, "Robot  Tic   Robot", "Tic Robot"},
      {"\n\nfulllog", 3, "fulllog", std::nullopt},
      // A byte order mark before the first line belongs to no line.
      {"\xEF\xBB\xBF"
       "address 2:5020/1\r\n",
       1, "address 2:5020/1", "2:5020/1"},
      {"\xEF\xBB\xBF", 0, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NodeTree tree;
    tree.Write(kConfigFile, c.text);
    std::string path = kConfigFile;
    const ConfigList list = ReadConfigFile(tree.host, path);
    if (c.line == 0) {
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].line, c.line);
    EXPECT_EQ(list[0].written, c.written);
    EXPECT_EQ(list[0].writtenValue, c.writtenValue);
  }
  // Only at the very start is the mark skipped.
  NodeTree tree;
  // The second mark stays part of the keyword. The literals are split after \xBF because B is a
  // hex digit and would otherwise be read into the escape.
  const std::vector<Expected> expected = {{"A", {}},
                                          {"\xEF\xBB\xBF"
                                           "B",
                                           {}}};
  EXPECT_EQ(ReadText(tree,
                     "\xEF\xBB\xBF"
                     "A\r\n\xEF\xBB\xBF"
                     "B\r\n"),
            expected);
}

TEST(ConfigFileTest, AnnouncesTheUpperCasedPath) {
  NodeTree tree;
  tree.Write(kConfigFile, "DEBUG\r\n");
  std::string path = "c:\\zelt\\zelt.ctl";
  ConfigList list = ReadConfigFile(tree.host, path);
  // The caller's string itself is changed, so later messages can show the same spelling.
  EXPECT_EQ(path, "C:\\ZELT\\ZELT.CTL");
  EXPECT_EQ(tree.host.console, "Parsing config file C:\\ZELT\\ZELT.CTL\n");
  EXPECT_EQ(list.size(), 1u);
}

TEST(ConfigFileTest, LongLinesAreReadWhole) {
  NodeTree tree;
  // Longer than two read blocks of 4096 bytes, so the line has to be gathered over several reads
  // before its line feed turns up.
  const std::string longValue(10000, 'X');
  // Lines around the sizes of the old 200-byte window and of the read blocks.
  const std::string edge199(199 - 5, 'Y');
  // With "TMP " this makes a line of 4095 characters, or 4096 bytes with its line feed: exactly
  // one read block.
  const std::string edge4096(4096 - 5, 'Z');
  const auto records = ReadText(
      tree, "ROBOT " + longValue + "\r\nTMP " + edge199 + "\r\nTMP " + edge4096 + "\nDEBUG");
  const std::vector<Expected> expected = {
      {"ROBOT", longValue}, {"TMP", edge199}, {"TMP", edge4096}, {"DEBUG", {}}};
  EXPECT_EQ(records, expected);
}

TEST(ConfigFileTest, ManyLinesAcrossReadBlocks) {
  NodeTree tree;
  std::string text;
  // The lines are 9 to 12 bytes long and make 34890 bytes in all, so block ends fall inside lines
  // at changing places. A line lost or cut in two there would change the count or a value.
  for (int i = 0; i < 3000; ++i) text += "SHARE " + std::to_string(i) + "\r\n";
  const auto records = ReadText(tree, text);
  ASSERT_EQ(records.size(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(records[static_cast<size_t>(i)].value, std::to_string(i));
  }
}

TEST(ConfigFileTest, UnreadableFileGivesAnEmptyList) {
  NodeTree tree;
  std::string path = "C:\\ZELT\\MISSING.CTL";
  EXPECT_TRUE(ReadConfigFile(tree.host, path).empty());
  EXPECT_EQ(tree.host.console,
            "Parsing config file C:\\ZELT\\MISSING.CTL\nCan't open config file! Dos error 2\n");

  tree.host.console.clear();
  tree.Write(kConfigFile, "DEBUG\r\n");
  // Here the file exists and the open itself is made to fail, so the message must carry the host's
  // error 5 and not a fixed number.
  tree.host.Fail(HostOp::kOpen, 5, "ZELT.CTL");
  path = kConfigFile;
  EXPECT_TRUE(ReadConfigFile(tree.host, path).empty());
  EXPECT_EQ(tree.host.console,
            "Parsing config file C:\\ZELT\\ZELT.CTL\nCan't open config file! Dos error 5\n");
}

TEST(ConfigFileTest, CheckKeywordsNamesTheFirstUnknownOne) {
  NodeTree tree;
  EXPECT_TRUE(CheckKeywords(tree.host, {}));
  ConfigList all;
  // Repeats the reader's keyword table. Dropping a keyword there makes this test fail; adding one
  // does not, so it has to be added here by hand.
  for (const char* keyword :
       {"ADDRESS",   "AKA",      "NETMAIL", "FILEBOXES",  "BASE",    "PASS",
        "PACKETS",   "TIC",      "FLAGS",   "OUTBOUND",   "LOG",     "NEW",
        "TMP",       "ROBOT",    "SHARE",   "EXCLUDE",    "NODE",    "KEEP_FILES",
        "KEEP_ARC",  "ARC_SIZE", "SORT",    "FULLLOG",    "MESSAGE", "NOZONE",
        "FREESPACE", "NOBUSY",   "DEBUG",   "KEEPHEADER", "NOSYNC"}) {
    all.push_back({keyword, {}, {}, 1, keyword});
  }
  EXPECT_TRUE(CheckKeywords(tree.host, all));
  EXPECT_EQ(tree.host.console, "");

  // The line follows as written, but a password a misspelt NODE line gives stays hidden.
  all.push_back({"NODES", "2:5020/1 -PKEY -F1", {}, 30, "nodes\t2:5020/1 -pkey  -F1 ; x"});
  // A second unknown keyword, to show that checking stops at the first: NETMAILS must not appear
  // on the console.
  all.push_back({"NETMAILS", {}, {}, 31, "NETMAILS"});
  EXPECT_FALSE(CheckKeywords(tree.host, all));
  EXPECT_EQ(tree.host.console,
            "Unknown command ' NODES ' in config file! RTFM!\n"
            "Config line 30: nodes\t2:5020/1 -P********  -F1 ; x\n");
}

TEST(ConfigFileTest, ExpandVariable) {
  NodeTree tree;
  tree.host.env["TEMP"] = "c:\\tmp";
  tree.host.env["A"] = "x";
  EXPECT_EQ(ExpandVariable(tree.host, "%TEMP%\\OUT"), "c:\\tmp\\OUT");
  // One call replaces one pair: "D:" and "x" are followed by the untouched rest "-%A%".
  EXPECT_EQ(ExpandVariable(tree.host, "D:%A%-%A%"), "D:x-%A%");
  EXPECT_EQ(tree.host.console, "");

  // A single percent sign holds no name, so the result is none without a message. An undefined
  // variable also gives none but is reported, which only the console tells apart.
  EXPECT_EQ(ExpandVariable(tree.host, "50%"), std::nullopt);
  EXPECT_EQ(tree.host.console, "");
  EXPECT_EQ(ExpandVariable(tree.host, "%NOSUCH%\\OUT"), std::nullopt);
  EXPECT_EQ(tree.host.console, "Variable NOSUCH not defined!\n");
  tree.host.console.clear();
  const std::string longName(300, 'N');
  EXPECT_EQ(ExpandVariable(tree.host, "%" + longName + "%"), std::nullopt);
  EXPECT_EQ(tree.host.console, "Variable " + longName + " not defined!\n");
}

TEST(ConfigFileTest, SqueezeBlanks) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The last blank of a run is the one kept, unless the text ends there; leading blanks are
  // skipped beforehand.
  const Case cases[] = {
      {"", ""},       {"   ", ""}, {"A", "A"},  {"  A  B   C  ", "A B C"},
      {"A B", "A B"}, {"A ", "A"}, {" A", "A"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    SqueezeBlanks(text);
    EXPECT_EQ(text, c.expected) << "'" << c.text << "'";
  }
  // Long runs at both ends and in the middle; the 400 letters must survive unshortened while each
  // run shrinks to one blank or none.
  std::string longText = std::string(400, ' ') + std::string(400, 'A') + std::string(400, ' ') +
                         "B" + std::string(400, ' ');
  SqueezeBlanks(longText);
  EXPECT_EQ(longText, std::string(400, 'A') + " B");
}

}  // namespace
}  // namespace zelt
