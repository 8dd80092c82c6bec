// Base files, lists, packets and stored messages as the operator commands' tests lay them
// out on a node tree.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fido/day_number.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "msg_builder.h"
#include "node_tree.h"
#include "store/attach_base.h"
#include "store/packet_file.h"

namespace zelt::testing_base {

// The node 2:5020/1: box name 024SS001.00.
inline const FidoAddress kNode{2, 5020, 1, 0};
inline const std::string kNormalBox = std::string(kBoxes) + "024SS001.00";
inline const std::string kHoldBox = kNormalBox + "H";
inline const std::string kNormalList = kNormalBox + "\\tobesent.$$$";
inline const std::string kHoldList = kHoldBox + "\\tobesent.$$$";
inline const std::string kNormalBase = std::string(kBase) + "024SS001.00";
inline const std::string kHoldBase = kNormalBase + "H";
// 22 Dec 2026, the tree's clock.
inline const int32_t kToday = DayNumber(22, 12, 2026);

// One record's 160 bytes.
inline std::string Record(int32_t date, const std::string& entry, int16_t kind = 0) {
  AttachRecord record;
  record.attachDate = date;
  record.kind = kind;
  record.SetEntry(entry);
  AttachRecordBytes bytes = EncodeAttachRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

// The whole records of a base file's bytes.
inline std::vector<AttachRecord> Records(const std::string& file) {
  std::vector<AttachRecord> records;
  for (size_t at = 0; at + 160 <= file.size(); at += 160) {
    std::vector<uint8_t> bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                               file.begin() + static_cast<std::ptrdiff_t>(at + 160));
    records.push_back(DecodeAttachRecord(bytes.data()));
  }
  return records;
}

// List lines, each ended by CR LF.
inline std::string ListOf(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) text += entry + "\r\n";
  return text;
}

// A stored message from 2:5020/52 to the given address.
inline std::string MessageFile(const FidoAddress& to, const std::string& subject,
                               uint16_t attribute, const std::string& text) {
  return MessageBytes(NetmailHeader("Sysop", "Ivan", subject, kOurNode, to, attribute),
                      text + std::string(1, '\0'));
}

// A packet with one letter per (date, subject), as the box writers make them.
inline std::string DatedPacket(RunContext& ctx, NodeTree& tree,
                               const std::vector<std::pair<std::string, std::string>>& letters) {
  const std::string scratch = std::string(kTmp) + "MAKE.PKT";
  for (const auto& [date, subject] : letters) {
    PackedMessage message;
    message.orig = {2, 5020, 52, 0};
    message.dest = kNode;
    message.dateTime = date;
    message.toUserName = "Ivan";
    message.fromUserName = "Sysop";
    message.subject = subject;
    AppendToPacket(ctx, scratch, message, StringTextSource("Text of " + subject + "\r"));
  }
  std::string bytes = tree.Read(scratch);
  std::remove(tree.HostPath(scratch).c_str());
  return bytes;
}

// A packet with one letter per subject, all of today.
inline std::string PacketWith(RunContext& ctx, NodeTree& tree,
                              const std::vector<std::string>& subjects) {
  std::vector<std::pair<std::string, std::string>> letters;
  for (const std::string& subject : subjects) letters.emplace_back("22 Dec 26  11:00:00", subject);
  return DatedPacket(ctx, tree, letters);
}

// The subjects of a packet's messages; "<no single end marker>" follows them unless the
// packet ends with exactly one end marker right behind its last message.
inline std::vector<std::string> PacketSubjects(const std::string& bytes) {
  PacketContents contents = ParsePacket(bytes);
  std::vector<std::string> subjects;
  size_t size = kPacketHeaderSize + 2;
  for (const PacketMessage& message : contents.messages) {
    subjects.push_back(message.subject);
    size += EncodePacketMessage(message).size();
  }
  if (!contents.endMarker || size != bytes.size()) subjects.push_back("<no single end marker>");
  return subjects;
}

}  // namespace zelt::testing_base
