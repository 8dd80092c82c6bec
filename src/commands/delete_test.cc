#include "commands/delete.h"

#include <gtest/gtest.h>

#include "base_files.h"

namespace zelt {
namespace {

using namespace testing_base;

const std::string kOwnA = "^" + kNormalBox + "\\ZELT\\A.ZIP";
const std::string kFileB = "C:\\FILES\\B.TIC";
const std::string kOwnH = "^" + kHoldBox + "\\ZELT\\H.ZIP";

std::vector<int32_t> DatesOf(NodeTree& tree, const std::string& base) {
  std::vector<int32_t> dates;
  for (const AttachRecord& record : Records(tree.Read(base))) dates.push_back(record.attachDate);
  return dates;
}

class DeleteTest : public ::testing::Test {
 protected:
  // Two live normal records and one hold record, all listed; every file exists.
  void SetUp() override {
    tree.WriteConfig();
    ctx = tree.Context();
    for (const std::string& entry : {kOwnA, kFileB, kOwnH}) {
      tree.Write(entry[0] == '^' ? entry.substr(1) : entry, "data");
    }
    tree.Write(kNormalBase,
               Record(0, "C:\\FILES\\FREE.ZIP") + Record(kToday, kOwnA) + Record(kToday, kFileB));
    tree.Write(kNormalList, ListOf({"^" + kNormalBox + "\\58ZELT58.PKT", kOwnA, kFileB}));
    tree.Write(kHoldBase, Record(kToday, kOwnH));
    tree.Write(kHoldList, ListOf({kOwnH}));
  }

  std::vector<int32_t> Dates(const std::string& base) { return DatesOf(tree, base); }

  struct Way {
    const char* name;
    int number;
    std::optional<std::string> mask;
  };
  // By number, by mask (its answer in TMP\\answer.zlt) and all: each on a fresh tree with one
  // failure armed.
  template <typename Check>
  void EachWay(HostOp op, int error, const char* path, int times, Check check) {
    const Way ways[] = {
        {"by number", 1, std::nullopt}, {"mask", 0, "A.*"}, {"all", 0, std::nullopt}};
    for (const Way& c : ways) {
      SCOPED_TRACE(c.name);
      SetUp();
      tree.host.ClearFailures();
      tree.host.Fail(op, error, path, 0, times);
      int answer = 0;
      if (c.mask) {
        answer = tree.host.Open(std::string(kTmp) + "answer.zlt", OpenMode::kReadWriteCreate);
      }
      tree.host.console.clear();
      DeleteAttaches(*ctx, kNode, c.mask ? answer : c.number, c.mask);
      if (answer > 0) tree.host.Close(answer);
      check(c);
    }
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(DeleteTest, NumbersRunOverBothBases) {
  struct Case {
    int number;
    std::vector<int32_t> normal, hold;
    const char* line;  // the console line after the search line
    int files;         // own files deleted: 1 and 3 are ZELT's, 2 is another program's
  } cases[] = {
      {1, {0, 0, kToday}, {kToday}, "Killing attach number 1 for 2:5020/1.0\n", 1},
      {2, {0, kToday, 0}, {kToday}, "Killing attach number 2 for 2:5020/1.0\n", 0},
      {3, {0, kToday, kToday}, {0}, "Killing attach number 3 for 2:5020/1.0\n", 1},
      {4, {0, kToday, kToday}, {kToday}, "No attach 4 for 2:5020/1.0\n", 0},
      {-1, {0, kToday, kToday}, {kToday}, "", 0},
  };
  const std::string normalBytes = tree.Read(kNormalBase);
  const std::string holdBytes = tree.Read(kHoldBase);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    tree.Write(kNormalBase, normalBytes);
    tree.Write(kHoldBase, holdBytes);
    tree.host.console.clear();
    ctx->counters = {};
    DeleteAttaches(*ctx, kNode, c.number, std::nullopt);
    EXPECT_EQ(Dates(kNormalBase), c.normal);
    EXPECT_EQ(Dates(kHoldBase), c.hold);
    EXPECT_EQ(tree.host.console, std::string("Search attach base for 2:5020/1.0\n") + c.line);
    EXPECT_EQ(ctx->counters.attachesKilled, c.line[0] == 'K' ? 1 : 0);
    EXPECT_EQ(ctx->counters.filesKilled, c.files);
  }
  // Number 3 let go of the hold attach: its own file is gone, its list with it.
  EXPECT_FALSE(tree.Exists(kOwnH.substr(1)));
  EXPECT_FALSE(tree.Exists(kHoldList));
  // Number 1 took the normal box's own file; number 2 left the TIC where it lies.
  EXPECT_FALSE(tree.Exists(kOwnA.substr(1)));
  EXPECT_TRUE(tree.Exists(kFileB));
  EXPECT_EQ(tree.Read(kNormalList), ListOf({"^" + kNormalBox + "\\58ZELT58.PKT"}));
  // A freed record keeps its entry.
  EXPECT_EQ(Records(tree.Read(kNormalBase))[1].Entry(), kOwnA);
  EXPECT_NE(tree.LogText().find("# ##:##:##  Killing attach number 3 for 2:5020/1.0\r\n"),
            std::string::npos);
}

TEST_F(DeleteTest, NumberCountsRecordsNoLongerListed) {
  // The first normal attach has been sent: -VIEW would show the TIC as number 1.
  tree.Write(kNormalList, ListOf({kFileB}));
  DeleteAttaches(*ctx, kNode, 1, std::nullopt);
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{0, 0, kToday}));
  EXPECT_EQ(tree.Read(kNormalList), ListOf({kFileB}));
  EXPECT_EQ(ctx->counters.attachesKilled, 1);
}

TEST_F(DeleteTest, ZeroDeletesEverything) {
  tree.Write(kNormalList, ListOf({kFileB, "C:\\FILES\\OTHER.ZIP"}));  // A has been sent
  DeleteAttaches(*ctx, kNode, 0, std::nullopt);
  EXPECT_FALSE(tree.Exists(kNormalBase));
  EXPECT_FALSE(tree.Exists(kHoldBase));
  EXPECT_EQ(tree.Read(kNormalList), ListOf({"C:\\FILES\\OTHER.ZIP"}));
  EXPECT_FALSE(tree.Exists(kHoldList));
  EXPECT_FALSE(tree.Exists(kOwnA.substr(1)));
  EXPECT_FALSE(tree.Exists(kOwnH.substr(1)));
  EXPECT_TRUE(tree.Exists(kFileB));
  EXPECT_EQ(ctx->counters.attachesKilled, 3);
  EXPECT_EQ(ctx->counters.filesKilled, 2);
  EXPECT_EQ(tree.host.console,
            "Search attach base for 2:5020/1.0\n"
            "Killing all attaches for 2:5020/1.0\n"
            "Killing all attaches for 2:5020/1.0\n");
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Search attach base for 2:5020/1.0\r\n"
            "# ##:##:##  Killing all attaches for 2:5020/1.0\r\n"
            "# ##:##:##  Killing all attaches for 2:5020/1.0\r\n");
}

TEST_F(DeleteTest, ZeroFreesTheRecordsOfABaseFileThatCannotBeDeleted) {
  tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "BASE\\024SS001.00H");
  DeleteAttaches(*ctx, kNode, 0, std::nullopt);
  EXPECT_EQ(Dates(kHoldBase), (std::vector<int32_t>{0}));
  EXPECT_FALSE(tree.Exists(kNormalBase));
}

TEST_F(DeleteTest, ZeroKeepsABaseFileNotReadToItsEnd) {
  tree.host.Fail(HostOp::kRead, dos_error::kGeneralFailure, "BASE\\024SS001.00");
  DeleteAttaches(*ctx, kNode, 0, std::nullopt);
  // Nothing of it was seen, so nothing of it goes.
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{0, kToday, kToday}));
  EXPECT_TRUE(tree.Exists(kOwnA.substr(1)));
  EXPECT_FALSE(tree.Exists(kHoldBase));
}

TEST_F(DeleteTest, AFileThatCannotBeDeletedKeepsItsRecord) {
  const std::string said = "Can't delete file " + kOwnA.substr(1) + "! Error 5";
  EachWay(HostOp::kDelete, dos_error::kAccessDenied, "ZELT\\A.ZIP", 1, [&](const Way& c) {
    // Unlisted but recorded: a later kill deletes it as sent.
    EXPECT_TRUE(tree.Exists(kOwnA.substr(1)));
    EXPECT_EQ(Dates(kNormalBase)[1], kToday);
    EXPECT_EQ(tree.Read(kNormalList).find(kOwnA), std::string::npos);
    EXPECT_NE(tree.host.console.find(said + "\n"), std::string::npos) << tree.host.console;
    EXPECT_NE(tree.LogText().find("# ##:##:##  " + said + "\r\n"), std::string::npos);
    if (c.mask) {
      EXPECT_EQ(tree.Read(std::string(kTmp) + "answer.zlt"),
                "Killing attach A.* \rKilling attach A.* \r");
    }
  });
  // With 0 the other attaches went: B's record is freed in the base that stays.
  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{0, kToday, 0}));
  EXPECT_FALSE(tree.Exists(kHoldBase));
}

TEST_F(DeleteTest, AnAttachWhoseLineCannotBeTakenOutStays) {
  // The new normal list cannot be moved in: every normal attach keeps file, record and line.
  const std::string normalList = tree.Read(kNormalList);
  const std::string kept = "Can't remove " + kOwnA + " from " + kNormalList + ", attach kept";
  EachWay(HostOp::kRename, dos_error::kAccessDenied, "024SS001.00\\", 100, [&](const Way& c) {
    EXPECT_TRUE(tree.Exists(kOwnA.substr(1)));
    EXPECT_EQ(tree.Read(kNormalList), normalList);
    EXPECT_EQ(Dates(kNormalBase)[1], kToday);
    EXPECT_NE(tree.host.console.find(kept + "\n"), std::string::npos) << tree.host.console;
    EXPECT_NE(tree.LogText().find("# ##:##:##  " + kept + "\r\n"), std::string::npos);
    if (c.mask) {
      // The requester learns that the attach stayed.
      EXPECT_EQ(tree.Read(std::string(kTmp) + "answer.zlt"),
                "Killing attach A.* \rAttach " + kOwnA +
                    " kept: it could not be removed now, try later\rKilling attach A.* \r");
    }
  });
  // With 0 the hold attach could go: its record is freed, the normal base stays.
  EXPECT_FALSE(tree.Exists(kOwnH.substr(1)));
}

TEST_F(DeleteTest, MaskWritesTheAnswerFile) {
  const std::string answerPath = std::string(kTmp) + "answer.zlt";
  int answer = tree.host.Open(answerPath, OpenMode::kReadWriteCreate);
  ASSERT_GT(answer, 0);
  DeleteAttaches(*ctx, kNode, answer, std::string("*.ZIP"));
  DeleteAttaches(*ctx, kNode, answer, std::string("*.ARJ"));
  tree.host.Close(answer);

  EXPECT_EQ(Dates(kNormalBase), (std::vector<int32_t>{0, 0, kToday}));
  EXPECT_EQ(Dates(kHoldBase), (std::vector<int32_t>{0}));
  EXPECT_FALSE(tree.Exists(kOwnA.substr(1)));
  EXPECT_EQ(ctx->counters.attachesKilled, 2);
  EXPECT_EQ(tree.Read(answerPath), "Killing attach *.ZIP \r" + kOwnA + "\r" +
                                       "Killing attach *.ZIP \r" + kOwnH + "\r" +
                                       "Killing attach *.ARJ \r" + "Killing attach *.ARJ \r");
  EXPECT_EQ(tree.host.console,
            "Search attach base for 2:5020/1.0\n"
            "Killing attach *.ZIP for 2:5020/1.0\n"
            "Killing attach *.ZIP for 2:5020/1.0\n"
            "Search attach base for 2:5020/1.0\n"
            "Killing attach *.ARJ for 2:5020/1.0\n"
            "Killing attach *.ARJ for 2:5020/1.0\n");
  // The robot's kills are logged as the operator's are, and their own files counted.
  const std::string log = tree.LogText();
  EXPECT_NE(log.find("# ##:##:##  Killing attach *.ZIP for 2:5020/1.0\r\n"
                     "# ##:##:##  Attach " +
                     kOwnA + " killed\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("# ##:##:##  Attach " + kOwnH + " killed\r\n"), std::string::npos);
  EXPECT_EQ(ctx->counters.filesKilled, 2);
}

// A node whose NODE line gives it a box of its own: the scan listed the attaches of both bases
// in that box's list, beside the letters' packet; the box under FILEBOXES lists only a notice.
TEST(DeleteOwnBoxTest, TakesTheLinesOutOfTheOwnBoxsList) {
  const std::string special = "C:\\FIDO\\SPECIAL\\";
  const std::string ownList = special + "tobesent.$$$";
  const std::string packetLine = "^" + special + "58ZELT58.PKT";
  const std::string a = "^" + special + "A.ZIP";
  const std::string h = "^" + special + "H.ZIP";
  const std::string notice = ListOf({"^" + kNormalBox + "\\zeltkill.pkt"});
  struct Case {
    const char* what;
    int number;
    std::optional<std::string> mask;
    std::vector<std::string> listed;  // what the own list still names
    bool aStays, hStays;
    std::vector<int32_t> normal, hold;  // empty: the base file is gone
  } cases[] = {
      {"number 1", 1, std::nullopt, {packetLine, kFileB, h}, false, true, {0, kToday}, {kToday}},
      {"number 3", 3, std::nullopt, {packetLine, a, kFileB}, true, false, {kToday, kToday}, {0}},
      {"all", 0, std::nullopt, {packetLine}, false, false, {}, {}},
      // The robot's %KILL *.ZIP.
      {"mask", 0, "*.ZIP", {packetLine, kFileB}, false, false, {0, kToday}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeTree tree;
    tree.WriteConfig("NODE 2:5020/1 C:\\FIDO\\SPECIAL\r\n");
    auto ctx = tree.Context();
    tree.Write(a.substr(1), "file A");
    tree.Write(kFileB, "file B");
    tree.Write(h.substr(1), "file H");
    tree.Write(kNormalBase, Record(kToday, a) + Record(kToday, kFileB));
    tree.Write(kHoldBase, Record(kToday, h));
    tree.Write(ownList, ListOf({packetLine, a, kFileB, h}));
    tree.Write(kNormalList, notice);
    int answer = 0;
    if (c.mask) {
      answer = tree.host.Open(std::string(kTmp) + "answer.zlt", OpenMode::kReadWriteCreate);
    }
    DeleteAttaches(*ctx, kNode, c.mask ? answer : c.number, c.mask);
    if (answer > 0) tree.host.Close(answer);

    EXPECT_EQ(tree.Read(ownList), ListOf(c.listed));
    EXPECT_EQ(tree.Exists(a.substr(1)), c.aStays);
    EXPECT_EQ(tree.Exists(h.substr(1)), c.hStays);
    EXPECT_EQ(tree.Read(kFileB), "file B");
    EXPECT_EQ(tree.Exists(kNormalBase), !c.normal.empty());
    EXPECT_EQ(DatesOf(tree, kNormalBase), c.normal);
    EXPECT_EQ(tree.Exists(kHoldBase), !c.hold.empty());
    EXPECT_EQ(DatesOf(tree, kHoldBase), c.hold);
    EXPECT_EQ(tree.Read(kNormalList), notice);
    EXPECT_FALSE(tree.Exists(kHoldList));
  }
}

TEST_F(DeleteTest, BaseFilesThatCannotBeOpened) {
  // Missing (error 2 or 110): reported, the other base still worked on.
  std::remove(tree.HostPath(kNormalBase).c_str());
  tree.host.Fail(HostOp::kOpen, dos_error::kOpenFailed, "BASE\\024SS001.00H");
  int answer = tree.host.Open(std::string(kTmp) + "answer.zlt", OpenMode::kReadWriteCreate);
  DeleteAttaches(*ctx, kNode, answer, std::string("*"));
  tree.host.Close(answer);
  EXPECT_EQ(tree.Read(std::string(kTmp) + "answer.zlt"),
            "Normal attach base not found.\rHold attach base not found.\r");
  EXPECT_EQ(Dates(kHoldBase), (std::vector<int32_t>{kToday}));

  // A node without any base has no attach of that number either.
  tree.host.console.clear();
  tree.host.Fail(HostOp::kOpen, dos_error::kFileNotFound, "BASE\\024SS001.00H");
  DeleteAttaches(*ctx, kNode, 1, std::nullopt);
  EXPECT_EQ(tree.host.console,
            "Search attach base for 2:5020/1.0\n"
            "Normal attach base not found.\n"
            "Hold attach base not found.\n"
            "No attach 1 for 2:5020/1.0\n");

  // Any other failure stops the whole operation.
  tree.Write(kNormalBase, Record(kToday, kFileB));
  tree.host.console.clear();
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "BASE\\024SS001.00");
  DeleteAttaches(*ctx, kNode, 0, std::nullopt);
  EXPECT_EQ(tree.host.console,
            "Search attach base for 2:5020/1.0\n"
            "Can't open base file! Dos error: 5\n");
  EXPECT_TRUE(tree.Exists(kHoldBase));

  tree.host.console.clear();
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "BASE\\024SS001.00H");
  DeleteAttaches(*ctx, kNode, 5, std::nullopt);
  EXPECT_EQ(tree.host.console,
            "Search attach base for 2:5020/1.0\n"
            "Can't open hold base file! Dos error: 5\n");
  EXPECT_NE(tree.LogText().find("# ##:##:##  Can't open hold base file! Dos error: 5\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zelt
