/*
 * Reads a directory tree into memory and judges it against what a run had promised to keep.
 * TakeSnapshot is the one function here that walks the disk; the others work on the snapshots it
 * returns, whose keys are upper-case DOS paths. KeptBy first reduces the promises to those that
 * the run without fault kept, and CheckTree then holds another tree to that reduced set.
 * CompareEndStates sets a final tree against the clean one after Normal has removed the
 * differences that are allowed. Findings come back as a list of breaches, which is empty when
 * nothing was found.
 */
#include "tree_invariants.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "host_file.h"

namespace zelt::sweep {

namespace fs = std::filesystem;

namespace {

// Messages in a packet are read from this offset on.
constexpr size_t kHeaderSize = 58;
// The fixed part of one packed message, counted from its type word. Four strings, each ended by a
// NUL, follow it.
constexpr size_t kPackedHeaderSize = 34;
constexpr size_t kStoredHeaderSize = 190;
// The 20 bytes from here, 144 to 163, lie inside the stored header and are masked by Normal before
// two trees are compared.
constexpr size_t kStoredDateAt = 144;
// ReadBase uses 4 bytes for the date, 2 for the kind, passes over 4, and takes 150 for the entry.
constexpr size_t kRecordSize = 160;

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 give where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A stored message's text without its MSGID line, whose serial each run makes anew.
std::string StoredText(const std::string& bytes) {
  // The offset is limited to the size because substr throws when it starts past the end. A file
  // shorter than its header gives an empty text.
  std::string text = bytes.substr(std::min(bytes.size(), kStoredHeaderSize));
  const size_t at = text.find("\x01MSGID: ");
  // The carriage return goes with the line: with the mark at 5 and the return at 20, 16 bytes are
  // erased.
  if (at != std::string::npos) text.erase(at, text.find('\r', at) + 1 - at);
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test must come first, since the subtraction below it would wrap round for a text
  // shorter than the tail.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string NameOf(const std::string& key) {
  const size_t slash = key.rfind('\\');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

std::string DirectoryOf(const std::string& key) {
  const size_t slash = key.rfind('\\');
  // The closing backslash is kept. Comparing the result with a full directory name therefore
  // matches files directly in that directory and none in its subdirectories.
  return slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
}

bool InTmp(const std::string& key) {
  return key.starts_with("C:\\FIDO\\TMP\\");
}
// binkd's flow files: normal, hold, crash, direct and immediate.
bool IsFlow(const std::string& key) {
  for (const char* kind : {".FLO", ".HLO", ".CLO", ".DLO", ".ILO"}) {
    if (EndsWith(key, kind)) return true;
  }
  return false;
}
bool IsList(const std::string& key) {
  // Only the name is tested for this kind of list, so a scratch TOBESENT.$$$ in TMP is held to the
  // same rules as one in a box.
  return NameOf(key) == "TOBESENT.$$$" || IsFlow(key);
}
bool IsBase(const std::string& key) {
  return DirectoryOf(key) == "C:\\FIDO\\BASE\\";
}
bool IsPacket(const std::string& key) {
  // A packet under TMP is not parsed and its letters do not count as kept. Normal compares such a
  // file byte for byte.
  return EndsWith(key, ".PKT") && !InTmp(key);
}
bool IsStored(const std::string& key) {
  return DirectoryOf(key) == "C:\\FIDO\\NETMAIL\\" && EndsWith(key, ".MSG");
}
bool IsLog(const std::string& key) {
  return key == "C:\\FIDO\\ZELT.LOG";
}

uint32_t Little(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    // Low byte first: 0x34 0x12 gives 0x1234. The unsigned cast stops a high byte from spreading
    // its sign over the upper bits. The caller must have checked that at + width lies within the
    // bytes, and a width above 4 does not fit the result.
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Lines ended by CR LF; a tail without one is given back in `rest`.
std::vector<std::string> Lines(const std::string& text, std::string* rest = nullptr) {
  std::vector<std::string> lines;
  size_t from = 0;
  // Only the pair CR LF ends a line. A lone CR or LF stays inside the line's text, where CheckTree
  // finds it. "A\r\nB" gives the line "A" and the rest "B".
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  if (rest) *rest = text.substr(from);
  return lines;
}

// The entry of a list line: the text before its first blank.
std::string EntryOf(const std::string& line) {
  return Upper(line.substr(0, line.find(' ')));
}

// A host path under the tree's drive C: in its DOS form, upper case; empty for one elsewhere.
std::string DosKeyOf(const std::string& root, const std::string& hostPath) {
  // The slash is part of the test so that a sibling directory is not taken for the tree: with root
  // /t/c, the path /t/cd/x is refused.
  if (root.empty() || !hostPath.starts_with(root + "/")) return {};
  std::string rest = hostPath.substr(root.size() + 1);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return Upper("C:\\" + rest);
}

// A line of a list as the mailer reads it. A T-Mail list line's entry is its text before the
// first blank; a flow line's is its DOS path, after "^" for a file that goes with its sending.
// A flow line that binkd has sent ("~" written over its first character) names nothing.
struct ListedLine {
  std::string text;
  // Empty for a flow line that was sent or whose path lies outside the tree.
  std::string entry;
  // Set only for flow lines; lines of the other kind of list leave it false.
  bool sent = false;
};

// The lines of a list; a tail without its line end is given back in `rest`.
std::vector<ListedLine> ListLines(const Snapshot& tree, const std::string& key,
                                  const std::string& bytes, std::string* rest = nullptr) {
  std::vector<ListedLine> lines;
  if (!IsFlow(key)) {
    for (std::string& line : Lines(bytes, rest)) {
      // The entry has to be taken before the line is moved into the result, because the move may
      // leave the string empty.
      const std::string entry = EntryOf(line);
      lines.push_back({std::move(line), entry});
    }
    return lines;
  }
  size_t from = 0;
  // Flow lines end with LF alone, so a CR before it remains in the text and makes CheckTree report
  // the list.
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', from)) {
    ListedLine line{bytes.substr(from, at - from), ""};
    from = at + 1;
    const std::string& text = line.text;
    line.sent = text.starts_with("~");
    // Both marks give an entry with "^", whereas "#" is cut off and leaves no trace in the entry.
    const bool owned = text.starts_with("^") || text.starts_with("-");
    const bool marked = owned || line.sent || text.starts_with("#");
    const std::string dos = DosKeyOf(tree.root, marked ? text.substr(1) : text);
    // With root /t/c, "^/t/c/out/a.pkt" becomes "^C:\OUT\A.PKT" and "#/t/c/out/a.pkt" becomes
    // "C:\OUT\A.PKT".
    if (!line.sent && !dos.empty()) line.entry = (owned ? "^" : "") + dos;
    lines.push_back(std::move(line));
  }
  if (rest) *rest = bytes.substr(from);
  return lines;
}

// A flow line with the tree's own directory taken out, so that two trees' lines compare.
std::string TreeFreeLine(const Snapshot& tree, const std::string& line) {
  if (line.empty()) return line;
  // A line that starts with a slash has no mark. Otherwise its first character is the mark and is
  // put back in front of the DOS path.
  const std::string mark = line[0] == '/' ? "" : line.substr(0, 1);
  std::string path = line.substr(mark.size());
  // binkd's "~" written over a path's first slash.
  if (mark == "~" && !path.starts_with("/")) path = "/" + path;
  // With root /t/c, "~t/c/out/a.pkt" has got its slash back by now and ends as "~C:\OUT\A.PKT". A
  // path outside the tree leaves the line as it was.
  const std::string dos = DosKeyOf(tree.root, path);
  return dos.empty() ? line : mark + dos;
}

const std::string* Bytes(const Snapshot& tree, const std::string& path) {
  auto it = tree.files.find(Upper(path));
  // The pointer leads into the snapshot and is good only as long as that lives unchanged. Null
  // means no such file; an empty file gives a pointer to an empty string.
  return it == tree.files.end() ? nullptr : &it->second.bytes;
}

// A request the robot answered and took out of the messages, and the reply made for it:
// the next scan sends that reply. A reply without its request is dropped.
constexpr const char* kAnsweredRequest = "C:\\FIDO\\NETMAIL\\ZELTREQ.TMP";
constexpr const char* kWaitingReply = "C:\\FIDO\\NETMAIL\\ZELTRPLY.TMP";

// Every text a letter can stand in: stored messages, the messages of packets, and a robot
// request and reply that wait for the next scan.
// With flowQueue, a packet's letters count only while a flow file names the packet: binkd
// sends nothing else.
std::vector<std::string> LetterTexts(const Snapshot& tree, bool flowQueue) {
  std::set<std::string> named;
  if (flowQueue) {
    for (const auto& [key, file] : tree.files) {
      if (!IsFlow(key)) continue;
      for (const ListedLine& line : ListLines(tree, key, file.bytes)) {
        // The "^" is dropped so that names compare with the snapshot's keys. A sent line adds an
        // empty name, which matches no packet, so letters in a packet already sent no longer count
        // as waiting.
        named.insert(line.entry.starts_with("^") ? line.entry.substr(1) : line.entry);
      }
    }
  }
  std::vector<std::string> texts;
  const bool answered = tree.files.contains(kAnsweredRequest);
  for (const auto& [key, file] : tree.files) {
    if (IsStored(key)) texts.push_back(file.bytes);
    if (answered && (key == kAnsweredRequest || key == kWaitingReply)) texts.push_back(file.bytes);
    if (IsPacket(key) && (!flowQueue || named.contains(key))) {
      // A packet that breaks off still yields the texts of the messages before the break. The
      // break itself is a matter for CheckTree.
      for (std::string& text : ReadPacket(file.bytes).texts) texts.push_back(std::move(text));
    }
  }
  return texts;
}

bool LiveRecord(const Snapshot& tree, const std::string& base, const std::string& entry) {
  const std::string* bytes = Bytes(tree, base);
  if (!bytes) return false;
  for (const BaseRecord& r : ReadBase(*bytes)) {
    // A record whose date is zero counts as dead. The search goes on past it, because a later
    // record may hold the same entry alive.
    if (r.date != 0 && Upper(r.entry) == Upper(entry)) return true;
  }
  return false;
}

bool LetterKept(const LetterPromise& letter, const Snapshot& tree,
                const std::vector<std::string>& texts) {
  // A live record in the letter's base is enough by itself, and the texts are then not searched.
  if (!letter.base.empty() && LiveRecord(tree, letter.base, letter.entry)) return true;
  // One marker found in one text is enough; the markers are alternatives.
  for (const std::string& marker : letter.markers) {
    for (const std::string& text : texts) {
      if (text.find(marker) != std::string::npos) return true;
    }
  }
  return false;
}

bool MessageWaits(const Snapshot& tree, const std::string& marker) {
  for (const auto& [key, file] : tree.files) {
    // The whole file is searched, header included. An empty marker would be found in every stored
    // message, so AttachProblem tests for that before calling.
    if (IsStored(key) && file.bytes.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Why an attached file is not somewhere sound, or empty when it is.
std::string AttachProblem(const AttachPromise& a, const Snapshot& tree) {
  // Three states are sound, tried in this order: the message waits and the file is unchanged at
  // its old path; a copy outside TMP is listed and, unless optional, recorded; or the message
  // waits and a note names the copy's place.
  const std::string* old = Bytes(tree, a.oldPath);
  const bool waits = !a.marker.empty() && MessageWaits(tree, a.marker);
  if (waits && old && *old == a.content) return {};
  std::vector<std::string> places;
  const std::string* list = Bytes(tree, a.list);
  const bool base = Bytes(tree, a.base) != nullptr;
  for (const auto& [key, file] : tree.files) {
    // The file is recognised by its bytes and not by its name, so a copy that was renamed on the
    // way is still found.
    if (file.bytes != a.content) continue;
    places.push_back(file.path);
    if (InTmp(key) || !list) continue;
    // The list's path is put in upper case because the suffix that tells a flow file from the
    // other kind is compared in upper case.
    for (const ListedLine& line : ListLines(tree, Upper(a.list), *list)) {
      const std::string& entry = line.entry;
      if (line.sent || (entry != key && entry != "^" + key)) continue;
      // The record must hold the entry just as the list has it, with a leading "^" if there is
      // one.
      if (a.recordOptional || LiveRecord(tree, a.base, entry)) return {};
    }
  }
  // A takeover note in TMP that names the file's place: the next -SCAN lists and records it.
  if (waits) {
    for (const auto& [key, file] : tree.files) {
      if (!InTmp(key) || !key.ends_with(".ZMV")) continue;
      const std::string note = Upper(file.bytes);
      for (const std::string& place : places) {
        // A note that names only a place in TMP does not help; the bytes must already stand
        // outside it.
        if (!InTmp(Upper(place)) && note.find(Upper(place)) != std::string::npos) return {};
      }
    }
  }
  std::string where = places.empty() ? "nowhere" : "only at";
  for (const std::string& p : places) where += " " + p;
  return "bytes of " + a.oldPath + " " + where + (waits ? ", message waits" : ", message gone") +
         (list ? "" : ", no list") + (base ? "" : ", no base");
}

bool InHandover(const AttachPromise& a, const Snapshot& tree,
                const std::vector<std::string>& handover) {
  for (const auto& [key, file] : tree.files) {
    if (file.bytes != a.content) continue;
    for (const std::string& dir : handover) {
      // This is a plain prefix test. A handover directory should end in a backslash, or C:\OUT
      // would also take in C:\OUTER.
      if (key.starts_with(Upper(dir))) return true;
    }
  }
  return false;
}

bool AttachKept(const AttachPromise& a, const Snapshot& tree,
                const std::vector<std::string>& handover) {
  return AttachProblem(a, tree).empty() || InHandover(a, tree, handover);
}

}  // namespace

Snapshot TakeSnapshot(const std::string& driveRoot) {
  Snapshot tree;
  tree.root = fs::absolute(driveRoot).lexically_normal().string();
  // DosKeyOf adds the slash itself, so the root is stored without one. "/t/c/." normalises to
  // "/t/c/" and is kept as "/t/c".
  if (tree.root.size() > 1 && tree.root.back() == '/') tree.root.pop_back();
  std::error_code error;
  // Failing to open the root or to step on ends the walk without an exception. A missing directory
  // therefore gives a snapshot with no files.
  for (auto it = fs::recursive_directory_iterator(driveRoot, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // The walk's paths begin with driveRoot exactly as it was given. It must come without a
    // closing slash, or the first character of each name would be cut off.
    std::string relative = it->path().string().substr(driveRoot.size() + 1);
    std::replace(relative.begin(), relative.end(), '/', '\\');
    const std::string path = "C:\\" + relative;
    if (it->is_directory()) {
      tree.directories.insert(Upper(path));
      continue;
    }
    // Names that differ only in case share one key, and the one read last stands. The path keeps
    // the case found on disk for use in reports.
    tree.files[Upper(path)] = Snapshot::File{path, ReadHostFile(it->path())};
  }
  return tree;
}

PacketRead ReadPacket(const std::string& bytes) {
  PacketRead packet;
  // The smallest whole packet is 60 bytes: the header and a two-byte end marker with no messages
  // between.
  if (bytes.size() < kHeaderSize + 2) {
    packet.problem =
        "shorter than a header and an end marker (" + std::to_string(bytes.size()) + " bytes)";
    return packet;
  }
  size_t at = kHeaderSize;
  while (true) {
    if (at + 2 > bytes.size()) {
      packet.problem = "no end marker, cut at " + std::to_string(bytes.size());
      return packet;
    }
    const uint32_t type = Little(bytes, at, 2);
    if (type == 0) {
      // The end marker must be the last two bytes. Anything behind it makes the packet unsound,
      // even if every message before it was read well.
      if (at + 2 != bytes.size()) {
        packet.problem = "end marker at " + std::to_string(at) + " of " +
                         std::to_string(bytes.size()) + " bytes";
        return packet;
      }
      packet.whole = true;
      return packet;
    }
    if (type != 2) {
      packet.problem = "message type " + std::to_string(type) + " at " + std::to_string(at);
      return packet;
    }
    // The four strings begin right after the fixed part, and the fourth is the message's text. If
    // the fixed part alone runs past the end, the strings are not looked for.
    size_t end = at + kPackedHeaderSize;
    std::string text;
    bool cut = end > bytes.size();
    for (int field = 0; field < 4 && !cut; ++field) {
      const size_t nul = bytes.find('\0', end);
      if (nul == std::string::npos) {
        cut = true;
        break;
      }
      if (field == 3) text = bytes.substr(end, nul - end);
      end = nul + 1;
    }
    if (cut) {
      packet.problem =
          "message at " + std::to_string(at) + " cut at " + std::to_string(bytes.size());
      return packet;
    }
    // The message is kept as raw bytes from its type word to its last NUL, so that Normal can sort
    // and compare messages whole.
    packet.messages.push_back(bytes.substr(at, end - at));
    packet.texts.push_back(text);
    // Each message takes at least 38 bytes, the fixed part and four NULs, so the loop moves on and
    // must end.
    at = end;
  }
}

std::vector<BaseRecord> ReadBase(const std::string& bytes) {
  std::vector<BaseRecord> records;
  // A partial record at the end is left out: 330 bytes give two records and 10 bytes unread.
  // CheckTree reports such a size separately.
  for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    BaseRecord r;
    r.date = static_cast<int32_t>(Little(bytes, at, 4));
    r.kind = static_cast<int16_t>(Little(bytes, at + 4, 2));
    const std::string field = bytes.substr(at + 10, 150);
    // An entry that fills its field without a NUL is taken at its full 150 bytes.
    r.entry = field.substr(0, field.find('\0'));
    records.push_back(r);
  }
  return records;
}

Promises KeptBy(const Promises& all, const Snapshot& start, const Snapshot& cleanEnd) {
  Promises kept;
  kept.handover = all.handover;
  kept.flowQueue = all.flowQueue;
  // Texts from both trees are allowed, because a run cut short may still hold an old message or
  // already a new one.
  for (const Snapshot* tree : {&start, &cleanEnd}) {
    for (const auto& [key, file] : tree->files) {
      if (IsStored(key) && file.bytes.size() >= kStoredHeaderSize) {
        kept.messageTexts.insert(StoredText(file.bytes));
      }
    }
  }
  for (const AttachPromise& a : all.attaches) {
    // A promise that even the run without fault does not keep is dropped here, so that no other
    // run is blamed for it.
    if (AttachKept(a, cleanEnd, all.handover)) kept.attaches.push_back(a);
  }
  const std::vector<std::string> texts = LetterTexts(cleanEnd, all.flowQueue);
  for (const LetterPromise& l : all.letters) {
    if (LetterKept(l, cleanEnd, texts)) kept.letters.push_back(l);
  }
  return kept;
}

std::vector<Breach> CheckTree(const Snapshot& now, const Snapshot& start,
                              const Promises& promises) {
  std::vector<Breach> breaches;
  for (const AttachPromise& a : promises.attaches) {
    // Bytes that have reached a handover directory have left the run's care, and neither list nor
    // record is asked for.
    if (InHandover(a, now, promises.handover)) continue;
    const std::string problem = AttachProblem(a, now);
    if (!problem.empty()) breaches.push_back({"attached file not sound", problem});
  }
  const std::vector<std::string> texts = LetterTexts(now, promises.flowQueue);
  for (const LetterPromise& l : promises.letters) {
    // A promise needs at least one marker, since front() on an empty vector is undefined.
    if (!LetterKept(l, now, texts)) breaches.push_back({"letter lost", l.markers.front()});
  }
  for (const auto& [key, file] : now.files) {
    if (IsList(key)) {
      std::string rest;
      const std::vector<ListedLine> lines = ListLines(now, key, file.bytes, &rest);
      // Text left after the last line end means that a line was only partly written.
      bool bare = !rest.empty();
      std::set<std::string> seen;
      for (const ListedLine& line : lines) {
        bare = bare || line.text.find_first_of("\r\n") != std::string::npos;
        // binkd may have sent a file twice; a file that waits is named once.
        if (!line.sent && !seen.insert(Upper(line.text)).second) {
          breaches.push_back({"list line twice", file.path + ": " + line.text});
        }
        const std::string& entry = line.entry;
        const std::string path = entry.starts_with("^") ? entry.substr(1) : entry;
        // An entry without a backslash is no path and is passed over. A missing file is reported
        // only if it stood at the start, so a listed path that was never there is no breach.
        if (path.find('\\') != std::string::npos && !now.files.contains(path) &&
            start.files.contains(path)) {
          std::string moved;
          for (const auto& [other, copy] : now.files) {
            // Looks for the same bytes under another name, to tell a moved file from a lost one in
            // the report.
            if (copy.bytes == start.files.at(path).bytes) moved = ", its bytes at " + copy.path;
          }
          breaches.push_back({"listed file deleted", file.path + " names " + path + moved});
        }
      }
      if (bare) breaches.push_back({"list not whole lines", file.path});
    }
    if (IsBase(key) && file.bytes.size() % kRecordSize != 0) {
      breaches.push_back(
          {"base not whole records", file.path + " " + std::to_string(file.bytes.size())});
    }
    if (IsPacket(key)) {
      const PacketRead packet = ReadPacket(file.bytes);
      if (!packet.whole)
        breaches.push_back({"packet does not parse", file.path + ": " + packet.problem});
    }
    if (IsStored(key)) {
      if (file.bytes.size() < kStoredHeaderSize) {
        breaches.push_back({"message cut", file.path});
      } else if (const std::string text = StoredText(file.bytes);
                 !promises.messageTexts.contains(text)) {
        // Neither a message that stood before nor one a run writes: cut short or mixed.
        bool cut = false;
        for (const std::string& known : promises.messageTexts) {
          // With "Hello world" known, "Hello" is a cut message and "Hello you" a mixed one. A file
          // of just the header has an empty text, which begins every longer one, so it counts as
          // cut.
          cut = cut || (known.size() > text.size() && known.starts_with(text));
        }
        breaches.push_back({cut ? "message cut" : "message mixed", file.path});
      }
    }
  }
  return breaches;
}

std::vector<Breach> LeftBusyMarks(const Snapshot& now, const Snapshot& start) {
  std::vector<Breach> breaches;
  for (const auto& [key, file] : now.files) {
    // Only files with these two endings are looked at, and of those only the ones whose text
    // closes with this program's name.
    if (!EndsWith(key, ".BSY") && !EndsWith(key, ".CSY")) continue;
    std::string text = file.bytes;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (!EndsWith(text, " ZELT")) continue;
    auto before = start.files.find(key);
    // A mark that stood at the start with the same bytes was not left by this run. One that was
    // rewritten since then is reported.
    if (before == start.files.end() || before->second.bytes != file.bytes) {
      breaches.push_back({"busy mark left", file.path + ": " + text});
    }
  }
  return breaches;
}

namespace {

// A tree's contents in a form where what a re-run may change for good reasons is gone;
// folded, a letter or message that stands twice counts once.
std::map<std::string, std::vector<std::string>> Normal(const Snapshot& tree, bool folded) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [key, file] : tree.files) {
    if (IsLog(key)) continue;
    if (IsStored(key)) {
      std::string header = file.bytes.substr(0, std::min(file.bytes.size(), kStoredHeaderSize));
      // The masked field ends at byte 164, so a header cut before that is left as it is.
      if (header.size() >= kStoredDateAt + 20) header.replace(kStoredDateAt, 20, 20, '#');
      // All stored messages go under one key, so the file name a message got does not matter, only
      // its header and text.
      out["stored messages"].push_back(header + StoredText(file.bytes));
    } else if (IsList(key)) {
      std::vector<std::string> lines;
      for (const ListedLine& line : ListLines(tree, key, file.bytes)) {
        lines.push_back(IsFlow(key) ? TreeFreeLine(tree, line.text) : line.text);
      }
      // Sorted because the order of lines is not held to be a difference. The base's records and
      // the packet's messages are sorted for the same reason.
      std::sort(lines.begin(), lines.end());
      out[key] = lines;
    } else if (IsBase(key)) {
      std::vector<std::string>& records = out[key];
      for (const BaseRecord& r : ReadBase(file.bytes)) {
        // Dead records are dropped, so a tree that still holds one equals a tree that never had
        // it.
        if (r.date != 0) {
          records.push_back(std::to_string(r.date) + " " + std::to_string(r.kind) + " " + r.entry);
        }
      }
      std::sort(records.begin(), records.end());
    } else if (IsPacket(key)) {
      PacketRead packet = ReadPacket(file.bytes);
      std::vector<std::string>& messages = out[key];
      messages = packet.messages;
      std::sort(messages.begin(), messages.end());
      // unique removes only neighbours that are equal, so it depends on the sort before it.
      if (folded) messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
      std::string header = file.bytes.substr(0, std::min(file.bytes.size(), kHeaderSize));
      if (header.size() >= 16) header.replace(4, 12, 12, '#');
      // The header goes in after sorting and folding and so stays the first item. Its bytes 4 to
      // 15 have been masked; the rest must agree.
      messages.insert(messages.begin(), header);
    } else {
      out[key] = {file.bytes};
    }
  }
  // Indexing creates the key even where no message is stored, so both trees have it and differ
  // only in its contents.
  std::vector<std::string>& stored = out["stored messages"];
  std::sort(stored.begin(), stored.end());
  if (folded) stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
  // The closing backslash keeps a directory's key apart from that of a file with the same name.
  // The value is empty, as only its presence is compared.
  for (const std::string& dir : tree.directories) out[dir + "\\"] = {};
  return out;
}

// Where two texts part, with a little of each from there.
std::string Parting(const std::string& got, const std::string& want) {
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto shown = [at](const std::string& bytes) {
    std::string text;
    // Up to ten bytes before the parting are shown, 40 in all: a difference at byte 25 shows bytes
    // 15 to 54. The start is never past the end of either text.
    for (char c : bytes.substr(at > 10 ? at - 10 : 0, 40)) {
      text += std::isprint(static_cast<unsigned char>(c)) ? c : '.';
    }
    return "'" + text + "'";
  };
  return "at byte " + std::to_string(at) + " " + shown(got) + " want " + shown(want);
}

}  // namespace

std::vector<Breach> CompareEndStates(const Snapshot& now, const Snapshot& cleanEnd) {
  std::vector<Breach> breaches;
  const auto a = Normal(now, false);
  const auto b = Normal(cleanEnd, false);
  // Folding changes values but not keys, so at() below finds every key that both trees have.
  // Messages x, x against x differ unfolded and agree folded, and are reported as held twice. A
  // doubled list line is not folded and remains a difference.
  const auto foldedA = Normal(now, true);
  const auto foldedB = Normal(cleanEnd, true);
  for (const auto& [key, value] : a) {
    auto it = b.find(key);
    if (it == b.end()) {
      breaches.push_back({"end state differs", "extra " + key});
    } else if (it->second != value && foldedA.at(key) == foldedB.at(key)) {
      // Nothing lost, but a letter, notice or reply the run without fault holds once.
      breaches.push_back({kHeldTwice, key});
    } else if (it->second != value) {
      std::string detail = "differs " + key;
      for (size_t i = 0; i < std::max(value.size(), it->second.size()); ++i) {
        const std::string got = i < value.size() ? value[i] : "<none>";
        const std::string want = i < it->second.size() ? it->second[i] : "<none>";
        if (got != want) {
          detail += ": item " + std::to_string(i) + " " + Parting(got, want);
          break;
        }
      }
      breaches.push_back({"end state differs", detail});
    }
  }
  // The loop above sees only what the new tree has; this one finds what it lacks.
  for (const auto& [key, value] : b) {
    if (!a.contains(key)) breaches.push_back({"end state differs", "missing " + key});
  }
  return breaches;
}

}  // namespace zelt::sweep
