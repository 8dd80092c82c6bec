#include "config/node_table.h"

#include <algorithm>
#include <cctype>

#include "config/settings.h"
#include "fido/message.h"
#include "fido/text.h"

namespace zelt {

namespace {

// The words after the address, split at blanks.
std::vector<std::string> OptionWords(const std::string& value, size_t from) {
  // Runs of blanks never give an empty word, so callers may look at word[0] unchecked.
  std::vector<std::string> words;
  size_t at = from;
  while (at < value.size()) {
    while (at < value.size() && value[at] == ' ') ++at;
    if (at >= value.size()) break;
    size_t end = value.find(' ', at);
    if (end == std::string::npos) end = value.size();
    words.push_back(value.substr(at, end - at));
    at = end;
  }
  return words;
}

// -P, the robot password, or -K, the packet password.
bool IsPasswordWord(const std::string& word, char letter) {
  return word.size() > 1 && word[0] == '-' &&
         std::toupper(static_cast<unsigned char>(word[1])) == letter;
}
bool IsPasswordWord(const std::string& word) {
  return IsPasswordWord(word, 'P') || IsPasswordWord(word, 'K');
}

// The text after the line's last word of the option, or empty.
std::string LastPasswordWord(const std::string& value, char letter) {
  const size_t blank = value.find(' ');
  if (blank == std::string::npos) return {};
  std::string password;
  for (const std::string& word : OptionWords(value, blank + 1)) {
    if (IsPasswordWord(word, letter)) password = word.substr(2);
  }
  return password;
}

// A number option's value; a value with more than its number gets a remark saying what
// was read, so that a typo does not pass in silence.
int16_t OptionNumber(const std::string& word, std::vector<std::string>& remarks) {
  // The number starts after the dash and the letter. For "-F9X" the 9 is still used, and the
  // remark tells of it.
  const int16_t number = ReadDecimal16(word, 2);
  if (!IsWholeNumber(word, 2)) {
    remarks.push_back(StringPrintf("value of NODE option -%c read as %d", word[1], number));
  }
  return number;
}

}  // namespace

void NodeTable::Clear() {
  // Puts the option numbers back to -1, which NodeLookup reads as not given.
  rows.fill(NodeParams{});
}

std::vector<std::string> ParseNodeLine(NodeTable& table, const FidoAddress& mainAddress,
                                       const std::string& value) {
  std::vector<std::string> remarks;
  size_t free = 0;
  while (free < table.rows.size() && table.rows[free].address.zone != 0) ++free;
  if (free == table.rows.size()) return remarks;
  const size_t blank = value.find(' ');
  if (blank == std::string::npos) return remarks;

  NodeParams row;
  AddressList address(1);
  const FidoAddress& main = mainAddress;
  ParseAddressList(value.substr(0, blank), address, main, 1);
  row.address = address.entries[0];
  for (const std::string& word : OptionWords(value, blank + 1)) {
    if (word[0] != '-') {
      row.nodeDirectory = WithBackslash(word);
    } else if (word == "-NO") {
      row.messageMode = 0;
    } else if (word == "-ONE") {
      row.messageMode = 1;
    } else if (word == "-ALWAYS") {
      row.messageMode = 2;
    } else {
      switch (word.size() > 1 ? word[1] : '\0') {
        case 'M':
          row.mFlag = 1;
          break;
        case 'F':
          row.keepFiles = OptionNumber(word, remarks);
          break;
        case 'A':
          row.keepArc = OptionNumber(word, remarks);
          break;
        case 'S':
          row.arcSize = OptionNumber(word, remarks);
          break;
        case 'P':
          row.password = word.substr(2);
          break;
        case 'K':
          row.packetPassword = word.substr(2);
          break;
        default:
          remarks.push_back("unknown NODE option '" + word + "' ignored");
          break;
      }
    }
  }
  table.rows[free] = std::move(row);
  return remarks;
}

std::string NodeLineDirectory(const std::string& value) {
  const size_t blank = value.find(' ');
  if (blank == std::string::npos) return {};
  std::string directory;
  for (const std::string& word : OptionWords(value, blank + 1)) {
    // Must choose the same word as ParseNodeLine, or a check would look at another directory than
    // the row gets.
    if (word[0] != '-') directory = WithBackslash(word);
  }
  return directory;
}

std::string NodeLinePassword(const std::string& value) {
  return LastPasswordWord(value, 'P');
}

std::string NodeLinePacketPassword(const std::string& value) {
  return LastPasswordWord(value, 'K');
}

std::string NodeLineHidden(const std::string& value) {
  std::string hidden;
  size_t at = 0;
  while (at < value.size()) {
    const size_t end = std::min(value.find_first_of(" \t", at), value.size());
    const std::string word = value.substr(at, end - at);
    // Stars of one fixed length, so that not even the password's length shows.
    hidden += IsPasswordWord(word) ? ToUpper(word.substr(0, 2)) + "********" : word;
    if (end < value.size()) hidden += value[end];
    at = end + 1;
  }
  return hidden;
}

const std::string& NodePassword(const Settings& settings, const FidoAddress& address) {
  // Static, so that the returned reference stays valid when there is no row.
  static const std::string kNone;
  const int32_t row = NodeLookup(settings, kLookupRow, address);
  return row < 0 ? kNone : settings.NODE.rows[static_cast<size_t>(row)].password;
}

const std::string& PacketPassword(const Settings& settings, const FidoAddress& address) {
  static const std::string kNone;
  const int32_t row = NodeLookup(settings, kLookupRow, address);
  return row < 0 ? kNone : settings.NODE.rows[static_cast<size_t>(row)].packetPassword;
}

const std::string& RowDirectory(const Settings& settings, int32_t row) {
  static const std::string kNone;
  // The negative test comes before the cast, which would turn -1 into a huge index.
  if (row < 0 || static_cast<size_t>(row) >= kNodeTableRows) return kNone;
  return settings.NODE.rows[static_cast<size_t>(row)].nodeDirectory;
}

char NodeLineKeepWithoutNumber(const std::string& value) {
  const size_t blank = value.find(' ');
  if (blank == std::string::npos) return 0;
  for (const std::string& word : OptionWords(value, blank + 1)) {
    if (word.size() < 2 || word[0] != '-' || (word[1] != 'F' && word[1] != 'A')) continue;
    // Starts like an -A option but sets the message mode, so it needs no digit.
    if (word == "-ALWAYS") continue;
    if (!HoldsDigit(word.substr(2))) return word[1];
  }
  return 0;
}

int32_t NodeLookup(const Settings& settings, int kind, const FidoAddress& wanted) {
  const NodeParams* found = nullptr;
  int32_t index = -1;
  for (size_t i = 0; i < settings.NODE.rows.size() && settings.NODE.rows[i].address.zone != 0;
       ++i) {
    if (settings.NODE.rows[i].address == wanted) {
      found = &settings.NODE.rows[i];
      index = static_cast<int32_t>(i);
      break;
    }
  }
  switch (kind) {
    case kLookupRow:
      return index;
    case kLookupKeepFiles:
      return found != nullptr && found->keepFiles != -1 ? found->keepFiles : settings.KEEP_FILES;
    case kLookupKeepArc:
      return found != nullptr && found->keepArc != -1 ? found->keepArc : settings.KEEP_ARC;
    case kLookupMFlag:
      return found != nullptr ? found->mFlag : -1;
    case kLookupArcSize:
      return found != nullptr && found->arcSize != -1 ? found->arcSize : settings.ARC_SIZE;
    case kLookupMessageMode:
      return found != nullptr ? found->messageMode : settings.MESSAGE;
    default:
      return 0;
  }
}

bool AddressInList(const Settings& settings, const FidoAddress& address, const AddressList& list) {
  if (list.entries.empty()) return false;
  if (list.entries[0].zone == -1) return true;
  for (const FidoAddress& entry : list.entries) {
    if (entry.zone == 0) break;
    if (entry.net == address.net && entry.node == address.node && entry.point == address.point &&
        (settings.NOZONE || entry.zone == address.zone)) {
      return true;
    }
  }
  return false;
}

bool IsOwnAddress(const Settings& settings, const FidoAddress& address) {
  // NOZONE loosens the AKA comparison only; the main address must match with its zone.
  return address == settings.mainAddress || AddressInList(settings, address, settings.AKA);
}

bool SentFromHere(const Settings& settings, const MsgHeader& header) {
  return (header.attribute & kAttrSent) != 0 && IsOwnAddress(settings, header.Orig());
}

}  // namespace zelt
