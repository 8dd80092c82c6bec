/*
 * Runs KillOldAttaches over base files, boxes and lists laid out in a test file tree, then checks
 * what is left on disk, the counters, the log and the pass list. A test sets up with Start, writes
 * the list and the base records, often arms a host failure, and calls Run; the pass list Run
 * returns then goes to KillUnattachedPassFiles, which ends the pass. The cases turn on two grounds
 * for a kill, age and absence from the box's list, and on the order list line, file, record, which
 * lets a failed or stopped run be finished by the next one.
 */
#include "kill/kill_old_attaches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "fido/day_number.h"
#include "fido/packet.h"
#include "kill/pass_list.h"
#include "node_tree.h"
#include "store/attach_base.h"
#include "store/kill_report.h"
#include "store/packet_file.h"
#include "store/station_online.h"

namespace zelt {
namespace {

// The three paths belong to one node, 2:5020/1.0: its box directory carries the name of its base
// file, and the list lies inside that box.
constexpr const char* kBaseFile = "C:\\FIDO\\BASE\\024SS001.00";
constexpr const char* kBox = "C:\\FIDO\\BOXES\\024SS001.00\\";
constexpr const char* kList = "C:\\FIDO\\BOXES\\024SS001.00\\TOBESENT.$$$";

// One attach record as a test states it. WriteBase turns the age into a day number, so {30, 0,
// entry} is dated today - 30, past the KEEP_FILES 10 of the default config, while an age of 1 can
// be killed only for being unlisted.
struct Rec {
  int32_t age;  // days before today; 0 writes a free slot when free is set
  int16_t kind;
  std::string entry;
  bool free = false;
};

// Start has to come before WriteBase and Run: it fills ctx, which Run dereferences, and today,
// from which the record dates are counted.
class KillOldAttachesTest : public ::testing::Test {
 protected:
  // Replaces the context but not the tree. Files of an earlier round stay on disk, so the tests
  // that loop over cases rewrite or delete what they depend on.
  void Start(const std::string& config = "KEEP_FILES 10\r\nKEEP_ARC 3\r\n") {
    tree.WriteConfig(config);
    ctx = tree.Context();
    today = ctx->todayDay;
  }

  void WriteBase(const std::string& path, const std::vector<Rec>& records) {
    std::string bytes;
    for (const Rec& r : records) {
      AttachRecord record;
      // A date of 0 is what marks a slot as free; the age is ignored for such a record.
      record.attachDate = r.free ? 0 : today - r.age;
      record.kind = r.kind;
      record.SetEntry(r.entry);
      const auto raw = EncodeAttachRecord(record);
      bytes.append(raw.begin(), raw.end());
    }
    tree.Write(path, bytes);
  }

  // The dates of the records of a base file, in order.
  std::vector<int32_t> Dates(const std::string& path) {
    const std::string bytes = tree.Read(path);
    std::vector<int32_t> dates;
    // Steps by the 160 bytes of one record, and the bound drops a partial record at the end. Freed
    // records show up as 0, so the result also proves that the slots kept their places.
    for (size_t at = 0; at + 160 <= bytes.size(); at += 160) {
      dates.push_back(
          DecodeAttachRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at)).attachDate);
    }
    return dates;
  }

  // Looks at the attaches only. NEW files are deleted later, when the caller passes the returned
  // list to KillUnattachedPassFiles, so a check that a NEW file survived means something only
  // after that call.
  PassList Run() {
    PassList list = CreatePassList(*ctx);
    KillOldAttaches(*ctx, list);
    return list;
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
  int32_t today = 0;
};

using Names = std::vector<std::string>;

// All six records are 30 days old and go, but a file goes with its record only if the entry starts
// with ^ or lies in the node's own box. Z.ZIP goes without a ^ because of its place; H.ZIP stays
// because 024SS001.00H is another directory, which a bare comparison of beginnings would mistake
// for the box. That makes two files for six attaches.
TEST_F(KillOldAttachesTest, AKilledAttachTakesOnlyTheFileThatIsItsOwn) {
  Start();
  struct Case {
    std::string entry;
    std::string file;  // the file the entry names
    bool deleted;
  };
  const Case cases[] = {
      {"^C:\\FIDO\\FILES\\X.ZIP", "C:\\FIDO\\FILES\\X.ZIP", true},
      {"C:\\FIDO\\FILES\\Y.ZIP", "C:\\FIDO\\FILES\\Y.ZIP", false},
      {"C:\\FIDO\\BOXES\\024SS001.00\\Z.ZIP", "C:\\FIDO\\BOXES\\024SS001.00\\Z.ZIP", true},
      {"C:\\FIDO\\BOXES\\024SS001.00H\\H.ZIP", "C:\\FIDO\\BOXES\\024SS001.00H\\H.ZIP", false},
      {"^C:\\FIDO\\NEW\\T.TIC", "C:\\FIDO\\NEW\\T.TIC", false},  // left to the NEW step
      // No directory: not a path of this system's making (the current directory is C: here).
      {"^W.ZIP", "C:\\W.ZIP", false},
  };
  std::vector<Rec> records;
  std::string list;
  for (const Case& c : cases) {
    tree.Write(c.file, "x");
    records.push_back({30, 0, c.entry});
    list += c.entry + "\r\n";
  }
  // The extra line belongs to no record. It has to outlive the rewrite, and it keeps the list from
  // becoming empty, in which case the list itself would be deleted.
  tree.Write(kList, list + "C:\\OTHER.ZIP\r\n");
  WriteBase(kBaseFile, records);

  PassList passList = Run();
  for (const Case& c : cases) EXPECT_EQ(tree.Exists(c.file), !c.deleted) << c.entry;
  EXPECT_EQ(ctx->counters.filesKilled, 2);
  EXPECT_EQ(ctx->counters.attachesKilled, 6);
  EXPECT_EQ(tree.Read(kList), "C:\\OTHER.ZIP\r\n");
  // A base file whose last live record is freed in this run is still there afterwards. One that
  // holds nothing but free slots when the run starts is deleted, as 024SS003.00 is in a later
  // test.
  EXPECT_EQ(Dates(kBaseFile), std::vector<int32_t>(6, 0));
  EXPECT_TRUE(passList.keepReason.empty());
  KillUnattachedPassFiles(*ctx, passList);
}

TEST_F(KillOldAttachesTest, AFileTheMailerAlreadyDeletedCountsAndOneThatStaysDoesNot) {
  Start();
  // The list is there and names neither entry, so both count as sent. At one day old, neither
  // would go by age.
  tree.Write(kList, "C:\\OTHER.ZIP\r\n");
  tree.Write(std::string(kBox) + "ZELT\\BUSY.ZIP", "x");
  WriteBase(kBaseFile, {{1, 0, "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\SENT.ZIP"},
                        {1, 0, "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\BUSY.ZIP"}});
  // The failure hits one delete and is then used up: the second run below deletes the same file
  // without anything being cleared.
  tree.host.Fail(HostOp::kDelete, dos_error::kAccessDenied, "BUSY.ZIP");
  PassList passList = Run();
  EXPECT_EQ(ctx->counters.filesKilled, 1);
  // Both attaches are counted, though the record of BUSY.ZIP stays live because its file could not
  // be deleted.
  EXPECT_EQ(ctx->counters.attachesKilled, 2);
  EXPECT_TRUE(tree.Exists(std::string(kBox) + "ZELT\\BUSY.ZIP"));
  // The file that stayed keeps its record, so it is not left in the box named by nothing.
  EXPECT_EQ(Dates(kBaseFile), (std::vector<int32_t>{0, today - 1}));
  EXPECT_NE(tree.LogText().find("Can't delete C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\BUSY.ZIP, "
                                "error 5: its record kept\r\n"),
            std::string::npos)
      << tree.LogText();
  KillUnattachedPassFiles(*ctx, passList);
  // The next run finds it unlisted, and deletes it.
  ctx->counters = {};
  PassList again = Run();
  EXPECT_FALSE(tree.Exists(std::string(kBox) + "ZELT\\BUSY.ZIP"));
  EXPECT_EQ(Dates(kBaseFile), (std::vector<int32_t>{0, 0}));
  KillUnattachedPassFiles(*ctx, again);
}

// The second line of A.ZIP has " 12" after the name and still belongs to the entry. Were the list
// read afresh or not updated in memory, the second record, one day old, could be judged by lines
// that the first has already taken.
TEST_F(KillOldAttachesTest, TheListIsReadOnceAndFollowsTheRemovalsOfThisRun) {
  Start();
  tree.host.terminal = true;
  tree.Write(kList, "^C:\\F\\A.ZIP\r\n^C:\\F\\A.ZIP 12\r\nC:\\F\\B.ZIP\r\n");
  // The first record is old and takes both lines; the second then is no longer listed.
  WriteBase(kBaseFile, {{20, 0, "^C:\\F\\A.ZIP"},
                        {1, 0, "^C:\\F\\A.ZIP"},
                        {1, 0, "C:\\F\\B.ZIP"},
                        {0, 0, "", true}});
  PassList passList = Run();
  EXPECT_EQ(Dates(kBaseFile), (std::vector<int32_t>{0, 0, today - 1, 0}));
  EXPECT_EQ(tree.Read(kList), "C:\\F\\B.ZIP\r\n");
  EXPECT_EQ(ctx->counters.attachesKilled, 3);  // two lines, then the unlisted record
  // Each mark ends in \r and so overwrites the one before. The four marks after the heading match
  // the four records, the free one among them, and the 51 blanks wipe the line at the end.
  EXPECT_EQ(tree.host.console, "| Check box for 2:5020/1.0              \r|\r/\r-\r\\\r" +
                                   std::string(51, ' ') + "\n");
  KillUnattachedPassFiles(*ctx, passList);
}

// A hub's base frees thousands of records at once, in writes of a bounded size: every old one
// is freed across the writes' seams, every one that stays keeps its date and every record
// its entry.
TEST_F(KillOldAttachesTest, ABigBaseFreesEveryOldRecordAndNothingElse) {
  Start();
  std::vector<Rec> records;
  std::string list;
  std::vector<int32_t> dates;
  for (int i = 0; i < 1000; ++i) {
    const std::string entry = "C:\\F\\N" + std::to_string(i) + ".ZIP";
    // Runs of freed records of many lengths, some longer than any one write.
    const bool stays = i == 1 || i == 300 || i == 301 || i == 900;
    records.push_back({stays ? 1 : 30, 0, entry});
    if (stays) list += entry + "\r\n";
    dates.push_back(stays ? today - 1 : 0);
  }
  tree.Write(kList, list);
  WriteBase(kBaseFile, records);
  PassList passList = Run();
  EXPECT_EQ(Dates(kBaseFile), dates);
  const std::string bytes = tree.Read(kBaseFile);
  ASSERT_EQ(bytes.size(), 1000u * 160);
  // The ten samples, 0, 111 and so on up to 999, are all freed records: freeing clears the date
  // and must leave the entry's text in place.
  for (int i = 0; i < 1000; i += 111) {
    EXPECT_EQ(DecodeAttachRecord(reinterpret_cast<const uint8_t*>(bytes.data() + i * 160)).Entry(),
              "C:\\F\\N" + std::to_string(i) + ".ZIP");
  }
  // The freed entries were never listed, so the list has to come out byte for byte as it went in.
  EXPECT_EQ(tree.Read(kList), list);
  KillUnattachedPassFiles(*ctx, passList);
}

// A failure to read is not an answer. If an unreadable list passed for an empty one, each attach
// of the box would look sent and its file would be deleted. Failures at the box are logged and
// give a keepReason; failures at the base directory or a base file give the keepReason and, within
// this run, no log line.
TEST_F(KillOldAttachesTest, AnAttachThatCannotBeLookedAtIsNeverKilled) {
  struct Case {
    const char* name;
    HostOp op;
    int error;
    const char* path;
    int skip;
    const char* reason;
    const char* log;  // the stamped line for a box that could not be looked at
  };
  const Case cases[] = {
      {"list unreadable", HostOp::kOpen, dos_error::kAccessDenied, "00\\tobesent", 0,
       "can't read C:\\FIDO\\BOXES\\024SS001.00\\tobesent.$$$",
       "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 5: its attaches kept\r\n"},
      {"list read failed", HostOp::kRead, dos_error::kGeneralFailure, "00\\tobesent", 0,
       "can't read C:\\FIDO\\BOXES\\024SS001.00\\tobesent.$$$",
       "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 31: its attaches kept\r\n"},
      {"list search failed", HostOp::kFindFirst, dos_error::kGeneralFailure, "00\\tobesent", 0,
       "can't search C:\\FIDO\\BOXES\\024SS001.00\\tobesent.$$$",
       "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 31: its attaches kept\r\n"},
      {"box refused", HostOp::kFindFirst, dos_error::kAccessDenied, "00\\tobesent", 0,
       "can't search C:\\FIDO\\BOXES\\024SS001.00\\tobesent.$$$",
       "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 5: its attaches kept\r\n"},
      {"base not opened", HostOp::kOpen, dos_error::kAccessDenied, "BASE", 0,
       "can't open C:\\FIDO\\BASE\\024SS001.00", ""},
      {"base read failed", HostOp::kRead, dos_error::kGeneralFailure, "BASE", 0,
       "can't read C:\\FIDO\\BASE\\024SS001.00", ""},
      {"base search failed", HostOp::kFindFirst, dos_error::kGeneralFailure, "BASE\\*", 0,
       "can't search C:\\FIDO\\BASE\\, error 31", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    const std::string own = std::string(kBox) + "ZELT\\A.ZIP";
    tree.Write(own, "x");
    tree.Write(kList, "^" + own + "\r\n");
    tree.Write(std::string(kBox) + "58zelt58.pkt", "not a packet, left alone");
    // The second record is both old and unlisted, so it has each ground for a kill, yet the log
    // below may hold nothing but the expected line.
    WriteBase(kBaseFile, {{1, 0, "^" + own}, {30, 0, "C:\\FIDO\\NEW\\OLD.ZIP"}});
    tree.host.ClearFailures();
    tree.host.Fail(c.op, c.error, c.path, c.skip);
    PassList passList = Run();
    EXPECT_EQ(passList.keepReason, c.reason);
    EXPECT_TRUE(tree.Exists(own));
    EXPECT_EQ(tree.Read(kList), "^" + own + "\r\n");
    EXPECT_TRUE(tree.Exists(kBaseFile));
    EXPECT_EQ(tree.Read(std::string(kBox) + "58zelt58.pkt"), "not a packet, left alone");
    EXPECT_EQ(tree.LogText(), c.log);
    KillUnattachedPassFiles(*ctx, passList);
    // The log is compared whole, so the lines of this case must not run into the next.
    tree.Write(kLogFile, "");
  }
}

// With a list that is truly gone, a one-day-old attach would count as sent; its record would be
// freed and the NEW file, then named by nothing, deleted. The test holds the failed look apart
// from that case.
TEST_F(KillOldAttachesTest, AListTheSystemCannotLookAtIsNoListThatIsGone) {
  Start();
  const std::string newFile = std::string(kNew) + "A.ZIP";
  tree.Write(newFile, "x");
  tree.MakeDir(kBox);
  // A name that leads nowhere: the system can say neither that it is there nor that it is not.
  std::filesystem::create_symlink("TOBESENT.$$$", tree.HostPath(kList));
  WriteBase(kBaseFile, {{1, 0, newFile}});
  PassList passList = Run();
  EXPECT_EQ(Dates(kBaseFile), (std::vector<int32_t>{today - 1}));
  EXPECT_EQ(
      tree.LogText(),
      "# ##:##:##  Can't read box C:\\FIDO\\BOXES\\024SS001.00, error 31: its attaches kept\r\n");
  KillUnattachedPassFiles(*ctx, passList);
  EXPECT_TRUE(tree.Exists(newFile));
  EXPECT_EQ(ctx->counters.attachesKilled, 0);
}

// Three losses of growing size: one box, the whole box directory, the base directory. The first is
// taken as a missing box and logged; the other two may mean that a drive is away, so they set
// keepReason.
TEST_F(KillOldAttachesTest, ADriveThatIsAwayIsNotABoxThatIsGone) {
  Start();
  const std::string gone = std::string(kBase) + "024SS002.00";
  WriteBase(gone, {{1, 0, "C:\\FIDO\\NEW\\A.ZIP"}});
  const std::string freed = std::string(kBase) + "024SS003.00";
  WriteBase(freed, {{0, 0, "C:\\FIDO\\NEW\\B.ZIP", true}});
  tree.Write("C:\\FIDO\\NEW\\A.ZIP", "a");
  // Making another node's box brings the BOXES directory into being, and that is what tells a
  // single missing box from a missing drive.
  tree.MakeDir(kBox);
  // A box that is gone beside others: no list was read, so nothing of it is taken for sent.
  PassList first = Run();
  EXPECT_EQ(Dates(gone), (std::vector<int32_t>{today - 1}));
  EXPECT_FALSE(tree.Exists(freed));  // it names nothing
  EXPECT_EQ(tree.LogText(),
            "# ##:##:##  Box C:\\FIDO\\BOXES\\024SS002.00 of base file "
            "C:\\FIDO\\BASE\\024SS002.00 is missing: its attaches kept\r\n");
  EXPECT_TRUE(first.keepReason.empty());
  KillUnattachedPassFiles(*ctx, first);
  // No keepReason protects this file: the kept record still names it, and that mark alone saves
  // it.
  EXPECT_TRUE(tree.Exists("C:\\FIDO\\NEW\\A.ZIP"));
  std::filesystem::remove(tree.HostPath(gone));

  WriteBase(kBaseFile, {{1, 0, "C:\\FIDO\\NEW\\A.ZIP"}});
  // Now the parent of the box is gone as well, so the same search for the list counts as a failure
  // and not as a missing box.
  std::filesystem::remove_all(tree.HostPath(kBoxes));
  PassList second = Run();
  EXPECT_TRUE(tree.Exists(kBaseFile));
  EXPECT_EQ(second.keepReason, std::string("can't search ") + kBox + "tobesent.$$$");
  KillUnattachedPassFiles(*ctx, second);

  std::filesystem::remove_all(tree.HostPath(kBase));
  PassList third = Run();
  EXPECT_EQ(third.keepReason, "can't search C:\\FIDO\\BASE\\, error 3");
  KillUnattachedPassFiles(*ctx, third);
}

// The line leaves the list before the file and the record are touched. When that first step fails,
// the kill is dropped whole: list, file, date and counter stay as they were.
TEST_F(KillOldAttachesTest, AListThatCannotBeRewrittenKeepsTheAttach) {
  struct Case {
    const char* name;
    HostOp op;
    const char* path;
  };
  const Case cases[] = {
      {"scratch list", HostOp::kOpen, "TMP\\tobesent"},
      {"move over the list", HostOp::kRename, "tobesent"},
      {"last line gone, list kept", HostOp::kDelete, "00\\tobesent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    const std::string own = std::string(kBox) + "ZELT\\A.ZIP";
    // With one line in the list its removal leaves nothing to write, so the pass deletes the list;
    // two lines lead through the scratch file and the rename instead.
    const std::string list =
        c.op == HostOp::kDelete ? "^" + own + "\r\n" : "^" + own + "\r\nC:\\B.ZIP\r\n";
    tree.Write(own, "x");
    tree.Write(std::string(kNew) + "A.ZIP", "x");
    tree.Write(kList, list);
    WriteBase(kBaseFile, {{30, 0, "^" + own}});
    tree.host.ClearFailures();
    tree.host.Fail(c.op, dos_error::kAccessDenied, c.path);

    PassList passList = Run();
    EXPECT_EQ(tree.Read(kList), list);
    EXPECT_TRUE(tree.Exists(own));
    EXPECT_EQ(Dates(kBaseFile), (std::vector<int32_t>{today - 30}));
    EXPECT_EQ(ctx->counters.attachesKilled, 0);
    const std::string log = tree.LogText();
    EXPECT_NE(log.find(std::string("# ##:##:##  Can't remove killed attaches from ") + kBox +
                       "tobesent.$$$\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("Old attach"), std::string::npos);
    KillUnattachedPassFiles(*ctx, passList);
    // No record names this path, the entry being ZELT\A.ZIP in the box. It stays all the same
    // after a list that could not be rewritten.
    EXPECT_TRUE(tree.Exists(std::string(kNew) + "A.ZIP"));
    tree.Write(kLogFile, "");
  }
}

// The notice comes before the kill. Each failure is used up on A, the first record, so A keeps its
// file, line and date while B, handled next in the same run, gets its notice and goes.
TEST_F(KillOldAttachesTest, AnAttachWhoseNoticeCannotBeWrittenStaysForTheNextRun) {
  struct Case {
    const char* name;
    HostOp op;
    int error;
    const char* path;
    bool packetThere;  // a notice of an earlier run is already in the box
  };
  // The steps of writing a notice in turn: the box directory, then either the packet already in
  // the box or a new one built in TMP, then the write itself.
  const Case cases[] = {
      {"box not made", HostOp::kMakeDirectory, dos_error::kGeneralFailure, "024SS001.00", false},
      {"packet not opened", HostOp::kOpen, dos_error::kAccessDenied, "00\\zeltkill", true},
      {"new packet not made", HostOp::kOpen, dos_error::kAccessDenied, "TMP\\zeltkill", false},
      {"write failed", HostOp::kWrite, dos_error::kDiskFull, "zeltkill", true},
  };
  const std::string a = std::string(kBox) + "ZELT\\A.ZIP";
  const std::string b = std::string(kBox) + "ZELT\\B.ZIP";
  const std::string notices = std::string(kBox) + "zeltkill.pkt";
  // The notice text names the killed entry on a line of its own.
  const auto noticed = [&](const std::string& entry) {
    int count = 0;
    for (const PacketMessage& m : ParsePacket(tree.Read(notices)).messages) {
      // The test adds the ^ itself, so callers pass the bare path. The \r on both sides keeps an
      // entry from being found inside a longer line.
      if (m.text.find("\r^" + entry + "\r") != std::string::npos) ++count;
    }
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start("KEEP_FILES 10\r\nMESSAGE ALWAYS\r\n");
    tree.host.ClearFailures();
    ctx->host.Delete(notices);
    if (c.packetThere) {
      // The earlier notice has text that names neither entry, so it adds nothing to the counts.
      // The length less one drops the closing backslash of kBox.
      ASSERT_EQ(WriteKillReport(*ctx, std::string(kBox, strlen(kBox) - 1), {2, 5020, 1, 0},
                                kKillReportSubject, "earlier\r"),
                0);
    }
    tree.Write(a, "a");
    tree.Write(b, "b");
    tree.Write(kList, "^" + a + "\r\n^" + b + "\r\n");
    WriteBase(kBaseFile, {{30, 0, "^" + a}, {20, 0, "^" + b}});
    tree.host.Fail(c.op, c.error, c.path);

    PassList passList = Run();
    KillUnattachedPassFiles(*ctx, passList);
    // A stays whole: file, line and live record; B goes as it would.
    EXPECT_TRUE(tree.Exists(a));
    EXPECT_FALSE(tree.Exists(b));
    EXPECT_EQ(tree.Read(kList), "^" + a + "\r\n");
    EXPECT_EQ(Dates(kBaseFile), (std::vector<int32_t>{today - 30, 0}));
    EXPECT_EQ(noticed(a), 0);
    EXPECT_EQ(noticed(b), 1);
    // After a failed write the packet must still end properly, or the notice for B would be
    // appended behind a broken message.
    EXPECT_TRUE(ParsePacket(tree.Read(notices)).endMarker);
    EXPECT_NE(tree.LogText().find("# ##:##:##  Can't write notice to " + notices + ", error " +
                                  std::to_string(c.error) + ": attach ^" + a + " kept\r\n"),
              std::string::npos)
        << tree.LogText();

    // The next run sends the notice, then kills the attach.
    tree.host.ClearFailures();
    PassList again = Run();
    KillUnattachedPassFiles(*ctx, again);
    EXPECT_FALSE(tree.Exists(a));
    // A's line was the last one, so the list goes with it.
    EXPECT_FALSE(tree.Exists(kList));
    EXPECT_EQ(Dates(kBaseFile), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(noticed(a), 1);
    EXPECT_EQ(noticed(b), 1);
    tree.Write(kLogFile, "");
  }
}

// A node with a directory of its own collects everything there, notices too: no box under
// FILEBOXES is made for it, and the directory stays when its last attach goes.
TEST_F(KillOldAttachesTest, AnOwnDirectoryHoldsTheListAndTheNoticesOfBothBases) {
  for (const char* mode : {"-ALWAYS", "-NO"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove_all(tree.HostPath("C:\\FIDO\\SPECIAL"));
    Start(std::string("KEEP_FILES 10\r\nNODE 2:5020/1 ") + mode + " C:\\FIDO\\SPECIAL\r\n");
    tree.Write("C:\\FIDO\\SPECIAL\\TOBESENT.$$$", "C:\\F\\KEEP.ZIP\r\nC:\\F\\OLD.ZIP\r\n");
    WriteBase(kBaseFile, {{12, 0, "C:\\F\\KEEP.ZIP"}});
    WriteBase(std::string(kBaseFile) + "H", {{12, 0, "C:\\F\\OLD.ZIP"}});
    PassList passList = Run();
    KillUnattachedPassFiles(*ctx, passList);
    EXPECT_EQ(Dates(kBaseFile), (std::vector<int32_t>{0}));
    EXPECT_EQ(Dates(std::string(kBaseFile) + "H"), (std::vector<int32_t>{0}));
    EXPECT_EQ(tree.List("C:\\FIDO\\BOXES\\"), Names{});
    if (std::string(mode) == "-ALWAYS") {
      const PacketContents notices = ParsePacket(tree.Read("C:\\FIDO\\SPECIAL\\zeltkill.pkt"));
      // One notice for each base file, both gathered in the same packet.
      EXPECT_EQ(notices.messages.size(), 2u);
      EXPECT_EQ(tree.List("C:\\FIDO\\SPECIAL\\"), Names{"zeltkill.pkt"});
    } else {
      EXPECT_TRUE(tree.Exists("C:\\FIDO\\SPECIAL"));
      EXPECT_EQ(tree.List("C:\\FIDO\\SPECIAL\\"), Names{});
    }
  }
}

// The stop moves one step further each round until a run reaches its end unstopped. After each
// stop a normal run must bring the tree to the same final state, wherever the first was cut.
TEST_F(KillOldAttachesTest, AStopAnywhereNeverLosesTheNoticeOrStrandsTheFile) {
  const std::string own = std::string(kBox) + "ZELT\\A.ZIP";
  const std::string notices = std::string(kBox) + "zeltkill.pkt";
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE("stop at " + std::to_string(stop));
    Start("KEEP_FILES 10\r\nMESSAGE ALWAYS\r\n");
    ctx->host.Delete(notices);
    tree.Write(own, "x");
    tree.Write(kList, "^" + own + "\r\nC:\\B.ZIP\r\n");
    WriteBase(kBaseFile, {{30, 0, "^" + own}, {1, 0, "C:\\B.ZIP"}});

    // A second host over the same files carries the fault, so the recovery run on the tree's own
    // host is not affected by it.
    TestHost faulty(tree.root + "/c");
    auto faultyCtx = tree.ContextOn(faulty, *ctx);
    faulty.Arm({HostFault::kStop, stop});
    PassList stopped = CreatePassList(*faultyCtx);
    KillOldAttaches(*faultyCtx, stopped);
    KillUnattachedPassFiles(*faultyCtx, stopped);
    const bool finished = !faulty.Stopped();
    // A stopped run leaves its files open; they are closed here, as the end of a process would do,
    // before the next run needs them.
    faulty.CloseLeftHandles();
    // The file goes only with its list line: never a line naming a file that is gone.
    if (!tree.Exists(own)) {
      EXPECT_EQ(tree.Read(kList), "C:\\B.ZIP\r\n");
    }

    // The next run starts by taking away the station flags a stopped one left.
    RemoveLeftStationFlags(*ctx);
    PassList again = Run();
    KillUnattachedPassFiles(*ctx, again);
    EXPECT_FALSE(tree.Exists(own));
    EXPECT_EQ(tree.Read(kList), "C:\\B.ZIP\r\n");
    EXPECT_EQ(Dates(kBaseFile), (std::vector<int32_t>{0, today - 1}));
    const PacketContents packet = ParsePacket(tree.Read(notices));
    EXPECT_TRUE(packet.endMarker);
    ASSERT_GE(packet.messages.size(), 1u);
    // A stop after the notice is written but before the record is freed makes the next run write
    // it again. Two notices are accepted, none is not.
    EXPECT_LE(packet.messages.size(), 2u);
    EXPECT_NE(packet.messages[0].text.find("Filename:\r^" + own + "\r"), std::string::npos);
    if (finished) break;
  }
}

}  // namespace
}  // namespace zelt
