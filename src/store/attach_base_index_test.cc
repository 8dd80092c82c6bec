/*
 * Compares two ways of recording entries: one that walks the file for each record and one that
 * looks places up in a kept AttachBaseIndex. Both get the same random bases and puts, and results,
 * file positions and final bytes must agree. A second test makes a write fail and follows how the
 * index forgets and reads the file again.
 */
#include "store/attach_base_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "node_tree.h"
#include "store/attach_base.h"

namespace zelt {
namespace {

constexpr const char* kWalked = "C:\\FIDO\\BASE\\WALKED";
constexpr const char* kIndexed = "C:\\FIDO\\BASE\\INDEXED";

std::string RecordBytes(int32_t date, const std::string& entry) {
  AttachRecord record;
  record.attachDate = date;
  record.SetEntry(entry);
  AttachRecordBytes bytes = EncodeAttachRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

// Random bases (free records in the middle, duplicate live entries, a trailing fragment)
// and random runs of entries: the indexed file must end byte for byte as the walked one.
TEST(AttachBaseIndexTest, RecordsLandWhereAWalkOfTheFilePutsThem) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(20261222);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // With only 40 names, 50 puts keep meeting entries already recorded, which brings out refreshes
  // and duplicates.
  auto name = [&] { return "^C:\\B\\ZELT\\F" + std::to_string(pick(40)) + ".ZIP"; };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    NodeTree tree;
    tree.WriteConfig();
    auto ctx = tree.Context();
    ctx->todayDay = 16000 + round;
    std::string base;
    const int records = pick(30);
    for (int i = 0; i < records; ++i) base += RecordBytes(pick(3) == 0 ? 0 : 15990, name());
    // 1 to 159 extra bytes, so the fragment never makes a whole record.
    if (pick(3) == 0) base += std::string(static_cast<size_t>(1 + pick(159)), 'x');
    tree.Write(kWalked, base);
    tree.Write(kIndexed, base);

    const int walked = tree.host.Open(kWalked, OpenMode::kReadWrite);
    const int indexed = tree.host.Open(kIndexed, OpenMode::kReadWrite);
    AttachBaseIndex index;
    for (int put = 0; put < 50; ++put) {
      // 150 characters are one more than an entry may have, so the refusal is compared as well.
      const std::string entry = pick(10) == 0 ? std::string(150, 'L') : name();
      const int16_t kind = static_cast<int16_t>(pick(2));
      EXPECT_EQ(AttachBase(*ctx, walked).Put(entry, kind),
                AttachBase(*ctx, indexed, {&index}).Put(entry, kind));
      EXPECT_EQ(tree.host.Seek(walked, 0, SeekFrom::kCurrent),
                tree.host.Seek(indexed, 0, SeekFrom::kCurrent));
      // A record freed behind the index's back: whoever does that makes it forget.
      if (pick(8) == 0) {
        // Needed because the four zero bytes, the date of the first record, leave the size of a
        // filled base unchanged, and the index would still seem to fit.
        index.Forget();
        for (int handle : {walked, indexed}) {
          tree.host.Seek(handle, 0, SeekFrom::kStart);
          int32_t zero = 0;
          tree.host.Write(handle, &zero, 4);
        }
      }
    }
    tree.host.Close(walked);
    tree.host.Close(indexed);
    ASSERT_EQ(tree.Read(kIndexed), tree.Read(kWalked));
  }
}

TEST(AttachBaseIndexTest, AFailedWriteMakesTheIndexReadTheFileAgain) {
  NodeTree tree;
  tree.WriteConfig();
  auto ctx = tree.Context();
  tree.Write(kIndexed, RecordBytes(0, "A") + RecordBytes(15990, "B"));
  const int handle = tree.host.Open(kIndexed, OpenMode::kReadWrite);
  AttachBaseIndex index;
  tree.host.Fail(HostOp::kWrite, dos_error::kDiskFull, "INDEXED");
  EXPECT_EQ(AttachBase(*ctx, handle, {&index}).Put("C", 0), AttachPut::kFailed);
  EXPECT_FALSE(index.loaded());
  EXPECT_EQ(AttachBase(*ctx, handle, {&index}).Put("C", 0), AttachPut::kNewRecord);
  EXPECT_EQ(AttachBase(*ctx, handle, {&index}).Put("D", 0), AttachPut::kNewRecord);
  tree.host.Close(handle);
  const std::string bytes = tree.Read(kIndexed);
  ASSERT_EQ(bytes.size(), 480u);
  // The entry starts 10 bytes into a record, so the third record's entry is at 320 + 10 = 330.
  EXPECT_EQ(bytes.substr(10, 1), "C");   // the free record first
  EXPECT_EQ(bytes.substr(330, 1), "D");  // then the end
}

}  // namespace
}  // namespace zelt
