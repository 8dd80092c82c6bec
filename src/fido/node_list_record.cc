/*
 * Packs an attach message into a 250-byte text record and reads such a record back. The subject
 * comes first and can have any shape, so the reader looks for the marker from the end and splits
 * the names off last. Writer and reader share the marker's five-character layout, so a change to
 * one needs the same change in the other.
 */
#include "fido/node_list_record.h"

#include "fido/address.h"
#include "fido/message.h"
#include "fido/text.h"

namespace zelt {

namespace {

// " ;", kind, hold, blank.
constexpr size_t kMarkerSize = 5;

// Reads five characters without a bounds check, so at + 5 must not pass the end of the text.
bool IsMarkerAt(const std::string& text, size_t at) {
  return text[at] == ' ' && text[at + 1] == ';' && (text[at + 2] == 'A' || text[at + 2] == 'F') &&
         (text[at + 3] == 'H' || text[at + 3] == ' ') && text[at + 4] == ' ';
}

// A name that stays inside NETMAIL.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

std::string NodeListRecord::NamesText() const {
  return JoinWithBlanks(names);
}

NodeListBytes BuildNodeListRecord(const MsgHeader& header, int kind,
                                  const std::string& messageName) {
  std::string text = ToUpper(header.subject);
  text += " ;";
  text += kind == kNodeListArcmail ? 'A' : 'F';
  text += (header.attribute & kAttrHoldForPickup) != 0 ? 'H' : ' ';
  text += ' ';
  text += messageName;
  text += ' ';
  const FidoAddress dest = header.Dest();
  text += FormatAddress(dest, dest.point != 0);
  NodeListBytes bytes{};
  // A full 72-character subject leaves 178 bytes for the rest; text past 250 bytes is dropped.
  for (size_t i = 0; i < text.size() && i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(text[i]);
  }
  return bytes;
}

bool ParseNodeListRecord(const uint8_t* bytes, NodeListRecord& record) {
  const std::string text = FieldText(bytes, kNodeListRecordSize);
  if (text.size() < kMarkerSize) return false;
  // One past the last place a whole marker fits, because the loop steps down before it looks; a
  // five-character text is tested at 0 only.
  size_t at = text.size() - kMarkerSize + 1;
  do {
    --at;
  } while (at > 0 && !IsMarkerAt(text, at));
  if (!IsMarkerAt(text, at)) return false;

  const std::string tail = text.substr(at + kMarkerSize);
  const size_t blank = tail.find(' ');
  if (blank == std::string::npos) return false;
  // In "C:\A.ZIP ;F  1.MSG 2:5020/1" the marker stands at 8 and the tail from 13 is cut at its
  // blank. Both fields are set before the checks, so a refused record can still change them.
  record.message = tail.substr(0, blank);
  record.address = tail.substr(blank + 1);
  if (!IsPlainFileName(record.message)) return false;
  if (record.address.find(':') == std::string::npos ||
      record.address.find('/') == std::string::npos ||
      record.address.find(' ') != std::string::npos) {
    return false;
  }
  record.kind = text[at + 2];
  record.hold = text[at + 3] == 'H';

  record.names = SplitAtBlanks(text.substr(0, at));
  return true;
}

}  // namespace zelt
