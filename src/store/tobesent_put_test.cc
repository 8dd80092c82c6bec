#include "store/tobesent_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "node_tree.h"

namespace zelt {
namespace {

const std::string kBox = std::string(kBoxes) + "024SS001.00";
const std::string kList = kBox + "\\tobesent.$$$";
const std::string kPacket = "^C:\\FIDO\\BOXES\\024SS001.00\\58ZELT58.PKT";

// A box whose list holds list, kept by one list object of this run.
struct KnownList {
  explicit KnownList(const std::string& list) {
    tree.WriteConfig();
    ctx = tree.Context();
    tree.Write(kList, list);
    known.emplace(*ctx, BoxPathsAt(*ctx, kBox), ListUse::kHeld);
  }
  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
  std::optional<ToBeSentList> known;
};

TEST(ToBeSentPutTest, InsertsUnderTheSortRuleWithThePacketLineOnTop) {
  struct Case {
    const char* sort;
    std::string list;  // the old list, missing when "-"
    std::string entry;
    PutMode mode;
    std::string want;
    int64_t line;
  } cases[] = {
      {"NO", "-", "C:\\F\\A.ZIP", PutMode::kFile, "C:\\F\\A.ZIP\r\n", 0},
      {"NO", "C:\\OUT\\1.MO0\r\n", "C:\\F\\A.ZIP", PutMode::kFile,
       "C:\\OUT\\1.MO0\r\nC:\\F\\A.ZIP\r\n", 1},
      // The list is written back upper case, text after a blank included.
      {"NO", "c:\\f\\a.zip 123\r\n", "C:\\F\\A.ZIP", PutMode::kFile,
       "C:\\F\\A.ZIP 123\r\nC:\\F\\A.ZIP\r\n", 1},
      // An entry already listed, in any case, stays one line, and the list as it was.
      {"FILE", "C:\\OUT\\1.MO0\r\n^c:\\b\\zelt\\a.zip\r\n", "^C:\\B\\ZELT\\A.ZIP", PutMode::kFile,
       "C:\\OUT\\1.MO0\r\n^c:\\b\\zelt\\a.zip\r\n", -1},
      {"ARC", "C:\\F\\A.ZIP\r\nC:\\OUT\\1.MO0\r\n", "C:\\OUT\\1.MO0", PutMode::kArcmail,
       "C:\\F\\A.ZIP\r\nC:\\OUT\\1.MO0\r\n", -1},
      {"ARC", kPacket + "\r\nC:\\F\\A.ZIP\r\n", "^C:\\B\\ZELT\\2.TU0", PutMode::kArcmail,
       kPacket + "\r\n^C:\\B\\ZELT\\2.TU0\r\nC:\\F\\A.ZIP\r\n", 1},
      {"ARC", "C:\\OUT\\1.MO0\r\nC:\\F\\A.ZIP\r\n", "^C:\\B\\2.TU0", PutMode::kArcmail,
       "C:\\OUT\\1.MO0\r\n^C:\\B\\2.TU0\r\nC:\\F\\A.ZIP\r\n", 1},
      {"ARC", "C:\\OUT\\1.MO0\r\n", "C:\\F\\B.ZIP", PutMode::kFile,
       "C:\\OUT\\1.MO0\r\nC:\\F\\B.ZIP\r\n", 1},
      {"FILE", "C:\\OUT\\0000FFFF.MO1\r\n", "C:\\F\\B.ZIP", PutMode::kFile,
       "C:\\F\\B.ZIP\r\nC:\\OUT\\0000FFFF.MO1\r\n", 0},
      {"FILE", kPacket + "\r\nC:\\F\\A.ZIP\r\n", "C:\\F\\B.ZIP", PutMode::kFile,
       kPacket + "\r\nC:\\F\\A.ZIP\r\nC:\\F\\B.ZIP\r\n", 2},
      {"NO", "C:\\F\\A.ZIP\r\n", "", PutMode::kPacket, kPacket + "\r\nC:\\F\\A.ZIP\r\n", 0},
      {"FILE", kPacket + "\r\nC:\\F\\A.ZIP\r\n", "", PutMode::kPacket,
       kPacket + "\r\nC:\\F\\A.ZIP\r\n", -1},
      {"NO", "-", "", PutMode::kPacket, kPacket + "\r\n", 0},
      // Lone CR or LF line ends are read as line ends and written as CR LF.
      {"NO", "C:\\A\rC:\\B\nC:\\C", "C:\\D", PutMode::kFile, "C:\\A\r\nC:\\B\r\nC:\\C\r\nC:\\D\r\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sort) + " " + c.list + " + " + c.entry);
    NodeTree tree;
    tree.WriteConfig(std::string("SORT ") + c.sort + "\r\n");
    auto ctx = tree.Context();
    tree.MakeDir(kBox);
    if (c.list != "-") tree.Write(kList, c.list);
    const ListPut put = ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Put(c.entry, c.mode);
    ASSERT_TRUE(put.ok());
    EXPECT_EQ(tree.Read(kList), c.want);
    EXPECT_EQ(put.outcome == PutOutcome::kAdded ? static_cast<int64_t>(put.at) : -1, c.line);
    EXPECT_FALSE(tree.Exists(std::string(kTmp) + "tobesent.$$$"));
  }
}

TEST(ToBeSentPutTest, FailuresAreLoggedAndLeaveTheOldList) {
  struct Case {
    HostOp op;
    int error;
    std::string part;
    std::string log;
  } cases[] = {
      {HostOp::kOpen, 5, "024SS001.00\\tobesent",
       "# ##:##:##  Can't put file to TOBESENT.$$$!(1) Error 5\r\n"
       "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 5: nothing listed in "
       "it\r\n"},
      {HostOp::kRead, 31, "024SS001.00\\tobesent",
       "# ##:##:##  Can't put file to TOBESENT.$$$!(1) Error 31\r\n"},
      {HostOp::kOpen, 5, "TMP\\tobesent",
       "# ##:##:##  Can't put file to TOBESENT.$$$!(2) Error 5\r\n"},
      {HostOp::kWrite, 39, "TMP\\tobesent",
       "# ##:##:##  Can't put file to TOBESENT.$$$!(2) Error 39\r\n"},
      {HostOp::kRename, 5, "tobesent",
       "# ##:##:##  Can't put file to TOBESENT.$$$!(2) Error 5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    NodeTree tree;
    tree.WriteConfig();
    auto ctx = tree.Context();
    tree.Write(kList, "C:\\F\\A.ZIP\r\n");
    tree.host.Fail(c.op, c.error, c.part);
    EXPECT_FALSE(
        ToBeSentList(*ctx, BoxPathsAt(*ctx, kBox)).Put("C:\\F\\B.ZIP", PutMode::kFile).ok());
    EXPECT_EQ(tree.Read(kList), "C:\\F\\A.ZIP\r\n");
    EXPECT_TRUE(tree.LogText().ends_with(c.log)) << tree.LogText();
  }
}

TEST(ToBeSentPutTest, TakesBackOnlyTheLineItPut) {
  NodeTree tree;
  tree.WriteConfig("SORT FILE\r\n");
  auto ctx = tree.Context();
  tree.Write(kList, "C:\\F\\A.ZIP\r\nC:\\OUT\\1.MO0\r\n");
  ToBeSentList list(*ctx, BoxPathsAt(*ctx, kBox));
  const ListPut put = list.Put("C:\\F\\B.ZIP", PutMode::kFile);
  ASSERT_EQ(put.outcome, PutOutcome::kAdded);
  ASSERT_EQ(put.at, 1u);
  // A line that no longer stands there is not touched.
  EXPECT_TRUE(list.TakeBack(0, "C:\\OUT\\1.MO0"));
  EXPECT_TRUE(list.TakeBack(put.at, "C:\\F\\B.ZIP"));
  EXPECT_EQ(tree.Read(kList), "C:\\F\\A.ZIP\r\nC:\\OUT\\1.MO0\r\n");
}

// The mailer sends a file and writes its list anew, shorter, right before each step of an
// append through the list image: in place, or as a new file renamed over the old one. The
// new line goes at the end of the list that then stands under the name.
TEST(ToBeSentPutTest, AnAppendLandsAtTheEndTheListHasNow) {
  for (const bool renamedOver : {false, true}) {
    for (int64_t at = 1;; ++at) {
      SCOPED_TRACE(std::string(renamedOver ? "renamed over" : "in place") + ", mailer at step " +
                   std::to_string(at));
      KnownList known("C:\\F\\LONG-NAME.ZIP\r\nC:\\F\\A.ZIP\r\n");
      NodeTree& tree = known.tree;
      ToBeSentList& list = *known.known;
      ASSERT_TRUE(list.Put("C:\\F\\B.ZIP", PutMode::kFile).ok());
      bool sent = false;
      tree.host.CountFromHere();
      tree.host.peer = [&](int64_t step) {
        if (step != at) return;
        // The first line goes: the mailer sent that file.
        const std::string now = tree.Read(kList);
        const std::string rest = now.substr(now.find("\r\n") + 2);
        if (renamedOver) {
          tree.Write(kBox + "\\tobesent.new", rest);
          std::filesystem::rename(tree.HostPath(kBox + "\\tobesent.new"), tree.HostPath(kList));
        } else {
          std::filesystem::resize_file(tree.HostPath(kList), 0);
          tree.Write(kList, rest);
        }
        sent = true;
      };
      ASSERT_TRUE(list.Put("C:\\F\\C.ZIP", PutMode::kFile).ok());
      tree.host.peer = nullptr;
      if (!sent) break;
      EXPECT_EQ(tree.Read(kList), "C:\\F\\A.ZIP\r\nC:\\F\\B.ZIP\r\nC:\\F\\C.ZIP\r\n");
    }
  }
}

// A list known from this run whose packet line stands needs no work for the next letter;
// once the mailer sent the packet and took its line out, the line goes in again.
TEST(ToBeSentPutTest, ThePacketLineComesBackOnceTheMailerTookItOut) {
  KnownList known("C:\\F\\A.ZIP\r\n");
  NodeTree& tree = known.tree;
  ToBeSentList& list = *known.known;
  ASSERT_TRUE(list.PutPacketLine().ok());
  const std::string listed = kPacket + "\r\nC:\\F\\A.ZIP\r\n";
  EXPECT_EQ(tree.Read(kList), listed);
  ASSERT_TRUE(list.PutPacketLine().ok());
  EXPECT_EQ(tree.Read(kList), listed);
  tree.Write(kList, "C:\\F\\A.ZIP\r\n");
  ASSERT_TRUE(list.PutPacketLine().ok());
  EXPECT_EQ(tree.Read(kList), listed);
}

}  // namespace
}  // namespace zelt
