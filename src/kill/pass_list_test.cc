/*
 * Checks the passthrough list of a -KILL run in a test tree: which NEW files get a record, which
 * records take a mark, and which files are left at the end. A test fills NEW, calls
 * CreatePassList, marks names or leaves attach messages in NETMAIL, and then calls
 * KillUnattachedPassFiles, which closes and deletes the list. In between, the fixture reads the
 * list file straight from the tree. Failures are injected through tree.host, and those tests look
 * for files that stay and for the reason in the log.
 */
#include "kill/pass_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fido/message.h"
#include "fido/text.h"
#include "msg_builder.h"
#include "node_tree.h"

namespace zelt {
namespace {

const std::string kList = std::string(kTmp) + "passlist.zlt";

// The config is written before the context is made, so that the context can be built on it. The
// tree is declared before ctx and so is destroyed after it.
class PassListTest : public ::testing::Test {
 protected:
  PassListTest() {
    tree.WriteConfig();
    ctx = tree.Context();
  }

  // The names go in just as they are given, in lower case or too long for 8.3, so a test can see
  // how the list treats them.
  void NewFiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) tree.Write(kNew + name, "data of " + name);
  }

  // The attached byte of every record, by name.
  std::vector<std::pair<std::string, int>> Records() {
    const std::string bytes = tree.Read(kList);
    std::vector<std::pair<std::string, int>> records;
    // Steps over whole records of 15 bytes: 14 for the name, then the mark at offset 14. A shorter
    // tail, as a short write can leave, is passed over.
    for (size_t at = 0; at + 15 <= bytes.size(); at += 15) {
      const auto* field = reinterpret_cast<const uint8_t*>(bytes.data() + at);
      records.emplace_back(FieldText(field, 14), bytes[at + 14]);
    }
    return records;
  }

  // The sender is a parameter because it decides whether a waiting message protects its files; the
  // addressee is the same for all. The text is a single NUL, so the file names come from the
  // subject.
  void WriteMessage(const std::string& name, const FidoAddress& from, uint16_t attribute,
                    const std::string& subject) {
    const MsgHeader h = NetmailHeader("Tosser", "SysOp", subject, from, {2, 5020, 1, 0}, attribute);
    tree.Write(kNetmail + name, MessageBytes(h, std::string(1, '\0')));
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
};

using Names = std::vector<std::string>;

TEST_F(PassListTest, ListsThePlainFilesOfNewAndDeletesTheUnmarked) {
  NewFiles({"A.ZIP", "b.zip", "LONGNAME.TEXT", "long file name.txt"});
  tree.MakeDir(std::string(kNew) + "SUB");
  // The new list must replace this text, not add to it: the bytes compared below hold nothing but
  // the new records.
  tree.Write(kList, "stale list of an earlier run");

  PassList list = CreatePassList(*ctx);
  ASSERT_GE(list.handle, 0);
  const std::string bytes = tree.Read(kList);
  // Two records of 15 bytes: five letters of name, nine NULs up to the width of 14, and a zero
  // mark. The name b.zip is stored in upper case.
  EXPECT_EQ(bytes, std::string("A.ZIP") + std::string(10, '\0') + "B.ZIP" + std::string(10, '\0'));

  KillUnattachedPassFiles(*ctx, list);
  // Names that are not 8.3 are unseen by the search and so never touched.
  EXPECT_EQ(tree.List(kNew), (Names{"LONGNAME.TEXT", "SUB", "long file name.txt"}));
  EXPECT_EQ(ctx->counters.filesKilled, 2);
  const std::string log = tree.LogText();
  EXPECT_NE(log.find("# ##:##:##  Delete not attached file A.ZIP\r\n"), std::string::npos);
  EXPECT_NE(log.find("# ##:##:##  Delete not attached file B.ZIP\r\n"), std::string::npos);
  EXPECT_EQ(tree.host.console, "Delete not attached file A.ZIP\nDelete not attached file B.ZIP\n");
  EXPECT_FALSE(tree.Exists(kList));
  EXPECT_EQ(list.handle, -1);
}

// A block holds 100 records, so 150 files need two. F120.ZIP has its record at 120 * 15 = 1800,
// past the first block's 1500 bytes.
TEST_F(PassListTest, MarksTheFirstRecordOfANameInAnyBlock) {
  Names names;
  for (int i = 0; i < 150; ++i) names.push_back(StringPrintf("F%03d.ZIP", i));
  NewFiles(names);
  PassList list = CreatePassList(*ctx);

  MarkPassFile(*ctx, list, "F120.ZIP");  // second block
  MarkPassFile(*ctx, list, "f005.zip");  // entries spelt in lower case name the same file
  // Marking twice must leave the byte at 1.
  MarkPassFile(*ctx, list, "F120.ZIP");
  MarkPassFile(*ctx, list, "NOSUCH.ZIP");
  // This name has 15 characters, one more than the field holds, and begins with a listed name: it
  // must not match by its beginning.
  MarkPassFile(*ctx, list, "F120.ZIP.LONGER");

  const auto records = Records();
  ASSERT_EQ(records.size(), 150u);
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(records[static_cast<size_t>(i)].second, i == 5 || i == 120 ? 1 : 0) << i;
  }
  // Marks are written in place: the file neither grows nor shrinks.
  EXPECT_EQ(tree.Read(kList).size(), 150u * 15);
  KillUnattachedPassFiles(*ctx, list);
  EXPECT_EQ(tree.List(kNew), (Names{"F005.ZIP", "F120.ZIP"}));
  // 150 files less the two marked ones.
  EXPECT_EQ(ctx->counters.filesKilled, 148);
}

TEST_F(PassListTest, PassFileNameIsTheNameAfterTheLastBackslash) {
  EXPECT_EQ(PassFileName("C:\\FIDO\\NEW\\A.ZIP"), "A.ZIP");
  EXPECT_EQ(PassFileName("^C:\\BOX\\ZELT\\B.ZIP"), "B.ZIP");
  EXPECT_EQ(PassFileName("^A.ZIP"), "A.ZIP");
  EXPECT_EQ(PassFileName("A.ZIP"), "A.ZIP");
  // With nothing after the last backslash the name is empty; the directory is not taken instead.
  EXPECT_EQ(PassFileName("C:\\DIR\\"), "");
}

// Each message varies one condition. The first names two files in one subject, one of them in
// lower case and under another directory, and both stay. C.ZIP goes because its message comes from
// node 77 and not 52, D.ZIP because its message lacks the attach attribute. E.TIC stays in spite
// of the "^" and the hold attribute.
TEST_F(PassListTest, FilesOfAttachMessagesStillWaitingInNetmailStay) {
  NewFiles({"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.TIC"});
  WriteMessage("1.MSG", {2, 5020, 52, 0}, kAttrFileAttached,
               "C:\\FIDO\\NEW\\A.ZIP c:\\other\\b.zip");
  WriteMessage("2.MSG", {2, 5020, 77, 0}, kAttrFileAttached, "C:\\FIDO\\NEW\\C.ZIP");
  WriteMessage("3.MSG", {2, 5020, 52, 0}, 0, "C:\\FIDO\\NEW\\D.ZIP");
  WriteMessage("4.MSG", {2, 5020, 52, 0}, kAttrFileAttached | kAttrHoldForPickup, "^E.TIC");
  tree.Write(std::string(kNetmail) + "5.MSG", "short");  // no header: attaches nothing

  PassList list = CreatePassList(*ctx);
  KillUnattachedPassFiles(*ctx, list);
  EXPECT_EQ(tree.List(kNew), (Names{"A.ZIP", "B.ZIP", "E.TIC"}));
  // The five-byte 5.MSG must not count as an unread attach, for then C.ZIP and D.ZIP would have
  // been kept as well.
  EXPECT_EQ(tree.LogText().find("kept"), std::string::npos);
}

TEST_F(PassListTest, NothingIsDeletedWhenSomeAttachCouldNotBeLookedAt) {
  NewFiles({"A.ZIP", "B.ZIP"});
  // Runs one -KILL with a failure in it. The failure is set up by spoil after the list is made, so
  // that it does not hit the making. The log is measured after spoil too, so the comparison sees
  // just what KillUnattachedPassFiles adds.
  const auto keepsAll = [&](const std::function<void(PassList&)>& spoil, const char* line) {
    SCOPED_TRACE(line);
    tree.host.ClearFailures();
    PassList list = CreatePassList(*ctx);
    spoil(list);
    const size_t logBefore = tree.LogText().size();
    KillUnattachedPassFiles(*ctx, list);
    EXPECT_EQ(tree.List(kNew), (Names{"A.ZIP", "B.ZIP"}));
    EXPECT_EQ(tree.LogText().substr(logBefore), std::string("# ##:##:##  ") + line);
    EXPECT_FALSE(tree.Exists(kList));
  };
  keepsAll([](PassList& list) { list.KeepAll("can't open C:\\FIDO\\BASE\\024SS001.00"); },
           "Not attached files kept: can't open C:\\FIDO\\BASE\\024SS001.00\r\n");
  keepsAll(
      [&](PassList& list) {
        // Set only now, as CreatePassList writes to the same file and would have met the failure
        // first.
        tree.host.Fail(HostOp::kWrite, dos_error::kDiskFull, "passlist");
        MarkPassFile(*ctx, list, "A.ZIP");
      },
      "Not attached files kept: can't mark A.ZIP in C:\\FIDO\\TMP\\passlist.zlt\r\n");
  // Written after the first two cases, which therefore run with no message waiting; the next one
  // needs a message that fails to open.
  WriteMessage("7.MSG", {2, 5020, 52, 0}, kAttrFileAttached, "C:\\FIDO\\NEW\\A.ZIP");
  keepsAll(
      [&](PassList&) { tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "7.MSG", 0, 2); },
      "Not attached files kept: can't read message C:\\FIDO\\NETMAIL\\7.MSG\r\n");
  // A search that fails is not the same as an empty NETMAIL: attaches may be waiting there unseen.
  keepsAll(
      [&](PassList&) { tree.host.Fail(HostOp::kFindFirst, dos_error::kGeneralFailure, "NETMAIL"); },
      "Not attached files kept: can't search C:\\FIDO\\NETMAIL\\, error 31\r\n");
}

TEST_F(PassListTest, AListWrittenInPartKeepsNewWholeAndTakesItsMarks) {
  // Two blocks of records: the failure falls on the first write or on the second.
  Names names;
  for (int i = 0; i < 150; ++i) names.push_back("F" + std::to_string(i) + ".ZIP");
  NewFiles(names);
  Names all = names;
  // The numbers are not padded, so F10.ZIP sorts before F2.ZIP and the expected names need
  // sorting.
  std::sort(all.begin(), all.end());
  // Where each write of the list falls among the file operations of a clean making.
  std::vector<int64_t> writeSteps;
  tree.host.keepSteps = true;
  tree.host.CountFromHere();
  PassList clean = CreatePassList(*ctx);
  KillUnattachedPassFiles(*ctx, clean);
  for (size_t i = 0; i < tree.host.steps().size(); ++i) {
    const HostStep& step = tree.host.steps()[i];
    if (step.op == HostOp::kWrite && step.path == kList) {
      // Steps count from 1 and the vector from 0, hence the added one.
      writeSteps.push_back(static_cast<int64_t>(i) + 1);
    }
  }
  // 150 records make two writes, one of 100 records and one of 50.
  ASSERT_EQ(writeSteps.size(), 2u);
  ASSERT_EQ(tree.List(kNew).size(), 0u);
  // The clean run marked nothing and so deleted all 150 files; they are put back for the failing
  // runs.
  NewFiles(names);

  for (const HostFault::Kind kind : {HostFault::kShortWrite, HostFault::kErrorOnce}) {
    for (const int64_t at : writeSteps) {
      SCOPED_TRACE(std::to_string(kind) + " at " + std::to_string(at));
      tree.host.Arm({kind, at, dos_error::kDiskFull});
      PassList list = CreatePassList(*ctx);
      ASSERT_TRUE(tree.host.FaultFired());
      const std::vector<std::pair<std::string, int>> records = Records();
      // A name of the first block, written before the failure whenever that block stands.
      if (at == writeSteps[1]) {
        // A failure on the second write leaves the first 100 records whole, and marks must still
        // work on them although no file will be deleted.
        ASSERT_GE(records.size(), 100u);
        MarkPassFile(*ctx, list, records[0].first);
        EXPECT_EQ(Records()[0].second, 1);
      }
      const size_t logBefore = tree.LogText().size();
      KillUnattachedPassFiles(*ctx, list);
      EXPECT_EQ(tree.List(kNew), all);
      EXPECT_EQ(tree.LogText().substr(logBefore),
                "# ##:##:##  Not attached files kept: can't write C:\\FIDO\\TMP\\passlist.zlt\r\n");
    }
  }
}

TEST_F(PassListTest, FailuresOfTheListOrOfADeletionDeleteNothingMore) {
  NewFiles({"A.ZIP", "B.ZIP"});
  tree.host.Fail(HostOp::kOpen, dos_error::kAccessDenied, "passlist");
  PassList none = CreatePassList(*ctx);
  EXPECT_EQ(none.handle, -1);
  // With a handle of -1 both calls must do no harm: no mark is made and no file goes.
  MarkPassFile(*ctx, none, "A.ZIP");
  KillUnattachedPassFiles(*ctx, none);
  EXPECT_EQ(tree.List(kNew), (Names{"A.ZIP", "B.ZIP"}));

  tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "B.ZIP");
  PassList list = CreatePassList(*ctx);
  KillUnattachedPassFiles(*ctx, list);
  EXPECT_EQ(tree.List(kNew), (Names{"B.ZIP"}));
  // A.ZIP alone is counted: a deletion that fails is neither counted nor logged, and the list is
  // still removed.
  EXPECT_EQ(ctx->counters.filesKilled, 1);
  EXPECT_EQ(tree.LogText().find("B.ZIP"), std::string::npos);
  EXPECT_FALSE(tree.Exists(kList));
}

}  // namespace
}  // namespace zelt
