/*
 * Checks the node list record in both directions: the exact bytes built from a header, the fields
 * read back from hand-written texts, a trip through both with a full subject field, and the shapes
 * the reader must refuse. The hand-written texts go through RecordText, which pads them as the
 * builder does, so the reader can be tested on records the builder would not produce.
 */
#include "fido/node_list_record.h"

#include <gtest/gtest.h>

#include "fido/message.h"
#include "msg_builder.h"

namespace zelt {
namespace {

const FidoAddress kNode1{2, 5020, 1, 0};

NodeListBytes RecordText(const std::string& text) {
  NodeListBytes bytes{};
  for (size_t i = 0; i < text.size() && i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(text[i]);
  }
  return bytes;
}

TEST(NodeListRecordTest, BuildsTheTextAndPadsItWithNul) {
  MsgHeader header = AttachHeader("Robot", "c:\\fido\\out\\0000ffff.mo0 C:\\B.ZIP", {2, 5020, 1, 5},
                                  kAttrHoldForPickup);
  const NodeListBytes bytes = BuildNodeListRecord(header, kNodeListArcmail, "17.MSG");
  const std::string text = "C:\\FIDO\\OUT\\0000FFFF.MO0 C:\\B.ZIP ;AH 17.MSG 2:5020/1.5";
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            text + std::string(kNodeListRecordSize - text.size(), '\0'));

  // A file record without hold has two blanks behind the F, one in place of the hold letter and
  // one that ends the marker. Point 0 leaves the destination without a point. Reading the bytes as
  // a C string works because the text is shorter than the record and a NUL follows it.
  header = AttachHeader("Robot", "C:\\A.ZIP", kNode1);
  const NodeListBytes plain = BuildNodeListRecord(header, kNodeListFile, "3.MSG");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data())),
            "C:\\A.ZIP ;F  3.MSG 2:5020/1");
}

TEST(NodeListRecordTest, ReadsBackFromTheMarkerWhateverTheSubjectHolds) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    char kind;
    bool hold;
    std::string message, address;
  } cases[] = {
      {"C:\\A.ZIP ;F  1.MSG 2:5020/1", {"C:\\A.ZIP"}, 'F', false, "1.MSG", "2:5020/1"},
      {"C:\\A.ZIP C:\\B.ZIP ;AH 22.MSG 2:5020/1.5",
       {"C:\\A.ZIP", "C:\\B.ZIP"},
       'A',
       true,
       "22.MSG",
       "2:5020/1.5"},
      {"C:\\A C:\\B C:\\C ;F  3.MSG 2:50/1",
       {"C:\\A", "C:\\B", "C:\\C"},
       'F',
       false,
       "3.MSG",
       "2:50/1"},
      {"  C:\\A    C:\\B   ;FH 4.MSG 1:1/1", {"C:\\A", "C:\\B"}, 'F', true, "4.MSG", "1:1/1"},
      // A subject that itself looks like a marker does not move the real one.
      {"C:\\X ;A  Y ;F  5.MSG 2:5020/1", {"C:\\X", ";A", "Y"}, 'F', false, "5.MSG", "2:5020/1"},
      {" ;F  6.MSG 2:5020/1", {}, 'F', false, "6.MSG", "2:5020/1"},
  };
  // The texts with runs of blanks show that these make no empty names, and the one that starts
  // with the marker shows that a record without names is still accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NodeListRecord record;
    ASSERT_TRUE(ParseNodeListRecord(RecordText(c.text).data(), record));
    EXPECT_EQ(record.names, c.names);
    EXPECT_EQ(record.kind, c.kind);
    EXPECT_EQ(record.hold, c.hold);
    EXPECT_EQ(record.message, c.message);
    EXPECT_EQ(record.address, c.address);
  }
}

TEST(NodeListRecordTest, FullSubjectWithoutNulRoundTrips) {
  // 3 + 60 + 9 characters make exactly 72, the width of the subject field.
  const std::string subject = "C:\\" + std::string(60, 'D') + "\\FILE.ZIP";
  ASSERT_EQ(subject.size(), 72u);
  MsgHeader header = AttachHeader("Robot", subject, kNode1);
  // Through the encoder, so the subject field is full and has no NUL.
  const auto raw = EncodeMsgHeader(header);
  header = DecodeMsgHeader(raw.data());
  NodeListRecord record;
  ASSERT_TRUE(ParseNodeListRecord(BuildNodeListRecord(header, 0, "9.MSG").data(), record));
  EXPECT_EQ(record.names, std::vector<std::string>{subject});
  EXPECT_EQ(record.NamesText(), subject);
  EXPECT_EQ(record.address, "2:5020/1");
}

TEST(NodeListRecordTest, RefusesRecordsWithoutASureDestination) {
  // In order: too short for a marker, no marker, no blank behind the message name, an unknown kind
  // letter, a destination without colon and slash, a message name with a backslash, one with a
  // drive colon, and a destination with a blank in it.
  for (const char* text : {"", "C:\\A.ZIP", "C:\\A.ZIP ;F  1.MSG", "C:\\A.ZIP ;X  1.MSG 2:5020/1",
                           "C:\\A.ZIP ;F  1.MSG 5020", "C:\\A.ZIP ;F  ..\\X.MSG 2:5020/1",
                           "C:\\A.ZIP ;F  C:X.MSG 2:5020/1", "C:\\A.ZIP ;F  1.MSG 2:5020/1 X"}) {
    SCOPED_TRACE(text);
    NodeListRecord record;
    EXPECT_FALSE(ParseNodeListRecord(RecordText(text).data(), record));
  }
}

}  // namespace
}  // namespace zelt
