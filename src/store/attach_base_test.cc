/*
 * Checks base files byte for byte after records are put, refused, written short or written back
 * during a walk, and checks the size lookup for entries. The fixture's Put opens the base,
 * creating it if need be, records one entry without a kept index and closes it again, so each call
 * has to find its place from the file alone. RecordBytes builds expected bytes and RecordAt
 * decodes one record of a file read back. Tests that need a handle across several steps, or a
 * fault in the middle of one, open the file themselves.
 */
#include "store/attach_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/box_name.h"
#include "node_tree.h"

namespace zelt {
namespace {

constexpr const char* kBaseFile = "C:\\FIDO\\BASE\\024SS001.00";

// One record's bytes as a base file holds them.
std::string RecordBytes(int32_t date, int16_t kind, const std::string& entry,
                        const std::string& afterNul = "") {
  AttachRecord record;
  record.attachDate = date;
  record.kind = kind;
  record.SetEntry(entry);
  for (size_t i = 0; i < afterNul.size(); ++i) {
    // Puts bytes behind the NUL that ends the entry, to show later that a rewrite keeps them.
    // Entry, NUL and these bytes together must fit the field.
    record.entryField[entry.size() + 1 + i] = static_cast<uint8_t>(afterNul[i]);
  }
  AttachRecordBytes bytes = EncodeAttachRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

AttachRecord RecordAt(const std::string& file, size_t index) {
  // The file must hold at least (index + 1) * 160 bytes; the tests check its size before they ask.
  std::vector<uint8_t> bytes(file.begin() + static_cast<std::ptrdiff_t>(index * 160),
                             file.begin() + static_cast<std::ptrdiff_t>(index * 160 + 160));
  return DecodeAttachRecord(bytes.data());
}

class AttachBaseTest : public ::testing::Test {
 protected:
  AttachBaseTest() {
    tree.WriteConfig();
    ctx = tree.Context();
  }

  AttachPut Put(const std::string& entry, int16_t kind) {
    int handle = tree.host.Open(kBaseFile, OpenMode::kReadWriteCreate);
    EXPECT_GT(handle, 0);
    const AttachPut result = AttachBase(*ctx, handle).Put(entry, kind);
    // Noted before the close, since the position belongs to the handle. Without a checked index
    // Put leaves it at the end of the file.
    position = tree.host.Seek(handle, 0, SeekFrom::kCurrent);
    tree.host.Close(handle);
    return result;
  }

  NodeTree tree;
  std::unique_ptr<RunContext> ctx;
  int64_t position = -1;
};

TEST_F(AttachBaseTest, FirstRecordOfAnEmptyBase) {
  ctx->settings.DEBUG = true;
  EXPECT_EQ(Put("^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.MO0", 1), AttachPut::kNewRecord);
  std::string file = tree.Read(kBaseFile);
  ASSERT_EQ(file.size(), 160u);
  EXPECT_EQ(file, RecordBytes(ctx->todayDay, 1, "^C:\\FIDO\\BOXES\\024SS001.00\\ZELT\\A.MO0"));
  EXPECT_EQ(position, 160);
  EXPECT_EQ(tree.LogText(), "Put filename to ZELT base\r\n ");
}

TEST_F(AttachBaseTest, LiveRecordOfTheSameEntryIsRefreshed) {
  // Three different dates, so that a write to the wrong record would show in its neighbours.
  tree.Write(kBaseFile, RecordBytes(100, 0, "C:\\F\\B.ZIP") + RecordBytes(200, 1, "C:\\F\\A.ZIP") +
                            RecordBytes(300, 0, "C:\\F\\C.ZIP"));
  EXPECT_EQ(Put("C:\\F\\A.ZIP", 0), AttachPut::kRefreshed);
  std::string file = tree.Read(kBaseFile);
  ASSERT_EQ(file.size(), 480u);
  EXPECT_EQ(RecordAt(file, 1).attachDate, ctx->todayDay);
  EXPECT_EQ(RecordAt(file, 1).kind, 0);
  EXPECT_EQ(RecordAt(file, 0).attachDate, 100);
  EXPECT_EQ(RecordAt(file, 2).attachDate, 300);
  // The refreshed record ends at 320; 480 shows that Put went on to the end of the file.
  EXPECT_EQ(position, 480);
}

TEST_F(AttachBaseTest, FreeSlotIsReusedButNotMatchedByName) {
  // The free slot of A comes after the free slot of X: the first free one is taken.
  tree.Write(kBaseFile, RecordBytes(100, 0, "C:\\F\\B.ZIP") + RecordBytes(0, 0, "C:\\F\\X.ZIP") +
                            RecordBytes(0, 0, "C:\\F\\A.ZIP"));
  // The slot at 320 still carries this very entry, but its date is 0, so it does not match. The
  // first free slot, at 160, is taken and the later one stays as it was.
  EXPECT_EQ(Put("C:\\F\\A.ZIP", 1), AttachPut::kNewRecord);
  std::string file = tree.Read(kBaseFile);
  ASSERT_EQ(file.size(), 480u);
  EXPECT_EQ(file.substr(160, 160), RecordBytes(ctx->todayDay, 1, "C:\\F\\A.ZIP"));
  EXPECT_EQ(RecordAt(file, 2).attachDate, 0);
  EXPECT_EQ(position, 480);
}

TEST_F(AttachBaseTest, EntriesAreComparedWithCase) {
  EXPECT_EQ(Put("C:\\FILES\\A.ZIP", 0), AttachPut::kNewRecord);
  EXPECT_EQ(Put("C:\\files\\a.zip", 0), AttachPut::kNewRecord);
  // Two records of 160 bytes: the second spelling did not refresh the first.
  EXPECT_EQ(tree.Read(kBaseFile).size(), 320u);
}

TEST_F(AttachBaseTest, LargeBaseAcrossReadBlocks) {
  std::string file;
  // 300 records are 48000 bytes, more than two reader blocks of 20480. Record 200 is the only free
  // one, and record 250 lies behind it.
  for (int i = 0; i < 300; ++i) {
    file += RecordBytes(i == 200 ? 0 : 1000 + i, 0, "C:\\F\\" + std::to_string(i) + ".ZIP");
  }
  tree.Write(kBaseFile, file);
  // The walk passes the free record 200 on the way, yet the live match at 250 must win; a new
  // record at 200 would leave the entry in the base twice.
  EXPECT_EQ(Put("C:\\F\\250.ZIP", 1), AttachPut::kRefreshed);
  EXPECT_EQ(Put("C:\\F\\NEW.ZIP", 0), AttachPut::kNewRecord);
  std::string after = tree.Read(kBaseFile);
  // The size is unchanged because the new entry went into the free record 200.
  ASSERT_EQ(after.size(), 300u * 160);
  EXPECT_EQ(RecordAt(after, 250).kind, 1);
  EXPECT_EQ(RecordAt(after, 250).attachDate, ctx->todayDay);
  EXPECT_EQ(RecordAt(after, 200).Entry(), "C:\\F\\NEW.ZIP");
  EXPECT_EQ(RecordAt(after, 299).attachDate, 1299);
}

TEST_F(AttachBaseTest, BaseWithATrailingFragmentGetsWholeRecordsOnly) {
  std::string first = RecordBytes(100, 0, "C:\\F\\A.ZIP");
  std::string second = RecordBytes(100, 0, "C:\\F\\B.ZIP");
  // A refresh inside the whole records leaves the fragment alone.
  tree.Write(kBaseFile, first + second + std::string(10, '\x7F'));
  EXPECT_EQ(Put("C:\\F\\B.ZIP", 0), AttachPut::kRefreshed);
  std::string file = tree.Read(kBaseFile);
  ASSERT_EQ(file.size(), 330u);
  EXPECT_EQ(RecordAt(file, 1).attachDate, ctx->todayDay);
  EXPECT_EQ(file.substr(320), std::string(10, '\x7F'));
  // A new record goes where the next whole record starts.
  EXPECT_EQ(Put("C:\\F\\C.ZIP", 0), AttachPut::kNewRecord);
  file = tree.Read(kBaseFile);
  // The new record starts at 320, over the 10 bytes of the fragment, so the file grows from 330 to
  // 480 and not to 490.
  ASSERT_EQ(file.size(), 480u);
  EXPECT_EQ(file.substr(0, 160), first);
  EXPECT_EQ(RecordAt(file, 2).Entry(), "C:\\F\\C.ZIP");
  EXPECT_EQ(position, 480);
}

TEST_F(AttachBaseTest, ARecordWriteThatFallsShortLeavesWholeRecords) {
  const std::string a = RecordBytes(100, 0, "C:\\F\\A.ZIP");
  const std::string b = RecordBytes(200, 1, "C:\\F\\B.ZIP");
  AttachRecord fresh;
  fresh.attachDate = 300;
  fresh.SetEntry("C:\\F\\NEW.ZIP");
  const std::string freshBytes = RecordBytes(300, 0, "C:\\F\\NEW.ZIP");
  struct Case {
    const char* name;
    std::string before;
    int64_t offset;
    bool written;
    std::string after;
  };
  // Half a record is 80 bytes. Behind the last record the file ends at 400, short of 480, and is
  // cut to 320; over the fragment it ends at 240, short of 320, and is cut to 160, fragment
  // included. In the last two cases the end stays at 320, so the record lies inside the file and
  // the second write completes it.
  const Case cases[] = {
      {"behind the last record", a + b, 320, false, a + b},
      {"over a trailing fragment", a + std::string(50, '\x7F'), 160, false, a},
      {"over the last record", a + b, 160, true, a + freshBytes},
      {"over the first record", a + b, 0, true, freshBytes + b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.Write(kBaseFile, c.before);
    const int handle = tree.host.Open(kBaseFile, OpenMode::kReadWrite);
    ASSERT_GE(handle, 0);
    // The seek, then the write that puts down half the record.
    tree.host.Arm({HostFault::kShortWrite, 2});
    EXPECT_EQ(WriteAttachRecordAt(*ctx, handle, c.offset, fresh), c.written);
    // Without this check a fault that never struck would let the two rewritten cases pass for
    // nothing.
    EXPECT_TRUE(tree.host.FaultFired());
    tree.host.Close(handle);
    EXPECT_EQ(tree.Read(kBaseFile), c.after);
  }
}

TEST_F(AttachBaseTest, EntryTooLongIsRefusedAndLogged) {
  std::string longest = "C:\\" + std::string(146, 'A');  // 149 characters
  EXPECT_EQ(Put(longest, 0), AttachPut::kNewRecord);
  std::string file = tree.Read(kBaseFile);
  EXPECT_EQ(RecordAt(file, 0).Entry(), longest);
  // The field starts at byte 10, so 149 characters fill bytes 10 to 158 and the last byte of the
  // record is left for the NUL.
  EXPECT_EQ(file[159], '\0');

  std::string tooLong = longest + "B";
  EXPECT_EQ(Put(tooLong, 0), AttachPut::kTooLong);
  EXPECT_EQ(tree.Read(kBaseFile), file);
  // The refusal also moves to the end of the file, which is still one record long.
  EXPECT_EQ(position, 160);
  EXPECT_EQ(tree.LogText(), "# ##:##:##  Entry too long for ZELT base: " + tooLong + "\r\n");
}

TEST_F(AttachBaseTest, ReaderWalksRecordsWhileOneIsWrittenBack) {
  std::string file;
  // 200 records are 32000 bytes, so the walk needs a second block, starting at record 128.
  for (int i = 0; i < 200; ++i) {
    file += RecordBytes(500 + i, 0, "C:\\F\\" + std::to_string(i) + ".ZIP", "junk");
  }
  tree.Write(kBaseFile, file + "partial");
  int handle = tree.host.Open(kBaseFile, OpenMode::kReadWrite);
  AttachRecordReader reader(*ctx, handle);
  AttachRecord record;
  int64_t offset = -1;
  int count = 0;
  while (reader.Next(record, offset)) {
    EXPECT_EQ(offset, count * 160);
    EXPECT_EQ(record.attachDate, 500 + count);
    // Record 126 is the last one written back in the first block and leaves the position at 127 *
    // 160 = 20320. The reader must seek to 20480 by itself, or the next block would begin one
    // record too early.
    if (count % 3 == 0) {
      record.attachDate = 0;
      EXPECT_TRUE(WriteAttachRecordAt(*ctx, handle, offset, record));
      EXPECT_EQ(tree.host.Seek(handle, 0, SeekFrom::kCurrent), offset + 160);
    }
    ++count;
  }
  tree.host.Close(handle);
  EXPECT_EQ(count, 200);
  std::string after = tree.Read(kBaseFile);
  // The 7 bytes of "partial" are still there: the walk neither handed them out as a record nor cut
  // them.
  ASSERT_EQ(after.size(), file.size() + 7);
  for (int i = 0; i < 200; ++i) {
    std::string expected = file.substr(i * 160, 160);
    // The date is the first four bytes of a record, and nothing else in it may differ.
    if (i % 3 == 0) expected.replace(0, 4, 4, '\0');
    EXPECT_EQ(after.substr(i * 160, 160), expected) << i;  // bytes after the NUL kept
  }
}

TEST_F(AttachBaseTest, ReaderStopsAtAFailedRead) {
  tree.Write(kBaseFile, RecordBytes(1, 0, "A") + RecordBytes(2, 0, "B"));
  int handle = tree.host.Open(kBaseFile, OpenMode::kReadWrite);
  tree.host.Fail(HostOp::kRead, dos_error::kGeneralFailure, "BASE");
  AttachRecordReader reader(*ctx, handle);
  AttachRecord record;
  int64_t offset = 0;
  // Both records are in the file, but the first block cannot be read, so not even one is handed
  // out.
  EXPECT_FALSE(reader.Next(record, offset));
  tree.host.Close(handle);
}

TEST_F(AttachBaseTest, EntryFileSize) {
  // The two files named X.ZIP differ in size, so a lookup in the wrong directory would show.
  tree.Write("C:\\FIDO\\BOX\\X.ZIP", std::string(1234, 'x'));
  tree.Write("C:\\FIDO\\X.ZIP", std::string(77, 'x'));
  tree.Write("C:\\FIDO\\EMPTY.ZIP", "");
  struct Case {
    const char* entry;
    int32_t size;
  };
  // An empty file gives 0, which is not the same as -1 for no file. A directory gives -1 because
  // only plain files are searched for, and "^" alone leaves an empty path.
  const Case cases[] = {
      {"^C:\\FIDO\\BOX\\X.ZIP", 1234},
      {"C:\\FIDO\\X.ZIP EXTRA", 77},
      {"C:\\FIDO\\EMPTY.ZIP", 0},
      {"C:\\FIDO\\NONE.ZIP", -1},
      {"C:\\FIDO\\BOX", -1},
      {"C:\\FIDO\\*.ZIP", -1},
      {"", -1},
      {"^", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryFileSize(*ctx, c.entry), c.size) << c.entry;
}

}  // namespace
}  // namespace zelt
