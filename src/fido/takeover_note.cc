/*
 * Turns takeovers and packet marks into tab-separated lines and reads such lines back. The
 * one-letter first field tells a head, a move step, a copy step and a packet mark apart, and a
 * step belongs to the last head before it. Nothing is escaped: the head and step encoders write
 * their fields as they come, so NotableHead and NotableStep have to pass first. The decoder stops
 * at the first line it cannot place and returns what it had read until then.
 */
#include "fido/takeover_note.h"

#include <cstddef>
#include <utility>

namespace zelt {

namespace {

constexpr char kHeadMark = 'T';
constexpr char kMoveMark = 'M';
constexpr char kCopyMark = 'C';
constexpr char kPacketMark = 'P';

// Fields hold no tab and no line end, so a field can never be read as two.
bool Plain(const std::string& field) {
  for (const char c : field) {
    // Without the cast, bytes from 0x80 up would count as negative, and so as control characters,
    // where char is signed.
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    // Empty fields are kept, so n tabs give n + 1 fields and the decoder can test a line by their
    // number.
    fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

}  // namespace

bool operator==(const TakeoverStep& a, const TakeoverStep& b) {
  return a.move == b.move && a.source == b.source && a.target == b.target && a.entry == b.entry &&
         a.fresh == b.fresh;
}

bool NotableHead(const Takeover& t) {
  // Only the free text needs the test: the encoder writes the flags itself as 0 or 1.
  return Plain(t.message) && Plain(t.box) && Plain(t.base) && Plain(t.names);
}

bool NotableStep(const TakeoverStep& step) {
  return Plain(step.source) && Plain(step.target) && Plain(step.entry);
}

std::string EncodeTakeoverHead(const Takeover& t) {
  std::string line(1, kHeadMark);
  for (const std::string& field :
       {t.message, t.box, t.base, std::string(t.ownBox ? "1" : "0"),
        std::string(t.arcmail ? "1" : "0"), FormatAddress(t.dest, true), t.names}) {
    line += '\t' + field;
  }
  return line + "\r\n";
}

std::string EncodeTakeoverStep(const TakeoverStep& step) {
  std::string line(1, step.move ? kMoveMark : kCopyMark);
  for (const std::string& field :
       {step.source, step.target, step.entry, std::string(step.fresh ? "1" : "0")}) {
    line += '\t' + field;
  }
  return line + "\r\n";
}

std::string EncodeTakeover(const Takeover& takeover) {
  std::string bytes = EncodeTakeoverHead(takeover);
  for (const TakeoverStep& step : takeover.steps) bytes += EncodeTakeoverStep(step);
  return bytes;
}

std::string EncodePacketMarks(const PacketMarks& marks) {
  std::string bytes;
  for (const auto& [packet, mark] : marks) {
    if (!Plain(packet)) continue;
    bytes += std::string(1, kPacketMark) + '\t' + packet + '\t' + std::to_string(mark) + "\r\n";
  }
  return bytes;
}

std::vector<Takeover> DecodeTakeovers(const std::string& bytes, PacketMarks* marks) {
  std::vector<Takeover> takeovers;
  Takeover* current = nullptr;
  size_t from = 0;
  for (size_t end; (end = bytes.find("\r\n", from)) != std::string::npos; from = end + 2) {
    const std::vector<std::string> f = Fields(bytes.substr(from, end - from));
    if (f.size() == 8 && f[0] == std::string(1, kHeadMark)) {
      Takeover t;
      t.message = f[1];
      t.box = f[2];
      t.base = f[3];
      t.ownBox = f[4] == "1";
      t.arcmail = f[5] == "1";
      t.dest = ParseAddress(f[6]);
      t.names = f[7];
      current = nullptr;
      for (Takeover& earlier : takeovers) {
        // The encoded heads compare every field except the steps; the message path is tested first
        // to spare that work for other messages.
        if (earlier.message == t.message && EncodeTakeoverHead(earlier) == EncodeTakeoverHead(t)) {
          current = &earlier;
        }
      }
      // Growing the vector may move its elements, but it grows only here, where current is set
      // anew, so the pointer stays valid for the steps that follow.
      if (current == nullptr) current = &takeovers.emplace_back(std::move(t));
    } else if (f.size() == 3 && f[0] == std::string(1, kPacketMark) && !f[2].empty() &&
               f[2].size() <= 18 && f[2].find_first_not_of("0123456789") == std::string::npos) {
      // At most 18 digits get here, so stoll cannot overflow. A packet marked twice keeps the
      // later offset.
      if (marks != nullptr) (*marks)[f[1]] = std::stoll(f[2]);
    } else if (current != nullptr && f.size() == 5 &&
               (f[0] == std::string(1, kMoveMark) || f[0] == std::string(1, kCopyMark))) {
      current->steps.push_back({f[0][0] == kMoveMark, f[1], f[2], f[3], f[4] == "1"});
    } else {
      // Steps are noted one after another: nothing after a broken line was begun.
      break;
    }
  }
  return takeovers;
}

}  // namespace zelt
