// A box's TOBESENT.$$$, the list it shares with the mailer, as one object: its lines and what
// each is, the SORT rule that places a new one, and the ways it is changed: a line appended at
// its end, or a new list built in TMP and moved over the old one in one step, so that the
// mailer always finds either the old list or the whole new one. The object keeps the list as it
// last read or wrote it, and the handle it appends through, for as long as it lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "fido/file_names.h"
#include "fido/list_line.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "store/node_paths.h"

namespace zelt {

struct RunContext;

enum class PutMode { kFile, kArcmail, kPacket };

enum class LineKind : uint8_t { kPlain, kPacketMark, kArcmail };

// The box packet's line, an arcmail bundle or any other file.
LineKind KindOfLine(RunContext& ctx, const std::string& line);

// Reads the open list from its current position, split as SplitToBeSentLines splits it (its
// lines as they stand with keepCase). visit returns false to stop early. False when a read
// failed.
bool ReadToBeSentLines(RunContext& ctx, int handle,
                       const std::function<bool(const ToBeSentLine&)>& visit,
                       bool keepCase = false);

// What a put did: the line added at `at`, the entry listed already (or the packet line on top
// already), or nothing put (logged; the old list stands).
enum class PutOutcome { kAdded, kListed, kFailed };
struct ListPut {
  PutOutcome outcome = PutOutcome::kFailed;
  size_t at = 0;  // the new line's place, for kAdded
  bool ok() const { return outcome != PutOutcome::kFailed; }
};

// The entries of a list: error 0 (none when the box holds no list), or the error by which the
// list cannot be read; a box directory that is gone gives 3: no list was seen missing.
struct ListedEntries {
  int error = 0;
  std::set<std::string> entries;
};

// The lines of a list in their order: found false when it could not be opened, error the one
// of a read that stopped (the lines before it are given).
struct ListedLines {
  bool found = false;
  int error = 0;
  std::vector<ToBeSentLine> lines;
};

// The lines dropped for each entry that had any, or none when the new list could not be put in
// place or flushed; inPlace tells the two apart (the new list stands, not surely on disk).
struct EntriesCut {
  std::optional<std::map<std::string, int32_t>> removed;
  bool inPlace = false;
};

// How a list is copied through TMP without some of its lines.
struct ListCut {
  // The text to write for a line that stays, or none for a line that goes.
  std::function<std::optional<std::string>(const ToBeSentLine&)> keep;
  // A list that loses no line is left as it is, not written again.
  bool leaveWhenWhole = false;
  // A list left with no line is deleted, not written empty.
  bool deleteWhenEmpty = true;
  // Which errors of the delete say that the list is gone already.
  bool (*gone)(int error) = dos_error::IsMissingFile;
};
enum class ListCutResult { kDone, kNoList, kFailed };
struct ListCutDone {
  ListCutResult result = ListCutResult::kFailed;
  int openError = 0;  // why the list could not be opened, for kNoList
  size_t kept = 0;    // lines the new list holds
};

// How an object puts lines: once, reading the list and writing it anew through TMP, or held
// across a node's work, knowing the list from its last put and appending a line at its end
// through the handle it keeps open.
enum class ListUse { kOnce, kHeld };

class ToBeSentList {
 public:
  // The list of a box: its TOBESENT.$$$, or under binkd the station's flow file, whose lines
  // are host paths ended by LF. Either way the object speaks entries: "^" (for a file the
  // mailer deletes once sent) + the file's DOS path, upper case; a flow file's line that the
  // mailer marked sent has none.
  ToBeSentList(RunContext& ctx, const BoxPaths& paths, ListUse use = ListUse::kOnce);
  ToBeSentList(ToBeSentList&&) = default;
  ToBeSentList(const ToBeSentList&) = delete;
  ToBeSentList& operator=(const ToBeSentList&) = delete;

  const std::string& box() const { return box_; }
  bool flow() const { return flow_; }
  const std::string& path() const { return path_; }

  // Puts entry under the SORT rule. An entry the list already holds (in any case) counts as put
  // and is not added again. Held, a line at the end of a list in the form a rewrite gives is
  // appended in one write; any other change is a rewrite through TMP.
  ListPut Put(const std::string& entry, PutMode mode);
  // Puts the box packet's line on top, unless it stands there already.
  ListPut PutPacketLine();
  // Takes the line at `at` out again when it still reads line; the rest of the list stays as
  // it was. True when the list no longer holds it there.
  bool TakeBack(size_t at, const std::string& line);
  // The lines holding any of entries dropped in one rewrite of the list, which is then on disk,
  // its name too, before anything may rely on it. A list that is not there holds none of them;
  // one that loses no line is left as it is; one left with no line is deleted.
  EntriesCut Cut(const std::set<std::string>& entries);
  // The list copied through TMP as cut says.
  ListCutDone CutLines(const ListCut& cut);
  // The entries the list names, read afresh.
  ListedEntries Entries();
  // True when a line of the list holds entry; false also when the list cannot be opened.
  bool Holds(const std::string& entry);
  // The same, with no line in the debug log: for a plan, which only looks.
  bool HoldsUntraced(const std::string& entry);
  // The lines the list holds, read afresh.
  ListedLines Lines();
  // Tells the console and the log that entry stays because its line could not be taken out.
  void ReportKept(const std::string& entry);

 private:
  // The list as this object last read or wrote it.
  struct Image {
    bool loaded = false;
    std::vector<std::string> lines;         // as a rewrite writes them (T-Mail's upper case)
    std::vector<std::string> entries;       // a flow file's entries by line; T-Mail's: lines
    std::unordered_set<std::string> texts;  // the keys, for "is it listed already"
    std::vector<LineKind> kinds;            // what KindOfLine said of each key
    int64_t size = 0;                       // the file's size when it was last seen
    // The file holds exactly the lines, each ended by CR LF: what a rewrite would write.
    bool canonical = false;
  };

  // A line of the list, entry and text as the form gives them.
  ToBeSentLine Decoded(ToBeSentLine line) const;
  // Reads the open list from its position, each line decoded; false when a read failed.
  bool ReadLines(int handle, const std::function<bool(const ToBeSentLine&)>& visit);
  // What tells a line listed already: T-Mail's whole line, a flow file's entry.
  const std::string& KeyOf(const ToBeSentLine& line) const;
  const std::string& KeyAt(size_t i) const;
  // The line an entry is written as; none (logged) when its path cannot be told to the host.
  std::optional<std::string> LineFor(const std::string& key);
  const char* LineEnd() const { return flow_ ? "\n" : "\r\n"; }
  ListPut PutLine(const std::string& key, const std::string& line, PutMode mode);
  ListPut PutOnce(const std::string& key, const std::string& line, PutMode mode);
  ListPut PutThroughImage(int64_t size, PutMode mode, const std::string& key,
                          const std::string& line, bool& appended);
  bool Load();
  std::string Encoded() const;
  void Add(size_t at, const std::string& key, const std::string& line, LineKind kind);
  std::optional<size_t> PlaceFor(PutMode mode, LineKind kind) const;
  int Append(const std::string& key, const std::string& line, LineKind kind);
  // The key of the box packet's line.
  std::string PacketKey() const;
  // Where a rewrite put the new line, none when it put none.
  struct Placed {
    std::optional<size_t> at;
  };
  // The lines known, with line before the one that place gives (asked once the scratch list is
  // open), written through TMP over the list; none (logged) when the new list is not in place.
  std::optional<Placed> WriteAnew(const std::function<std::optional<size_t>()>& place,
                                  const std::string& line);
  bool RewriteWith(std::optional<size_t> at, const std::string& key, const std::string& line,
                   LineKind kind);
  bool PacketLineStands();
  ListPut NotOpened();
  void Forget();

  RunContext& ctx_;
  ListUse use_;
  std::string box_;
  std::string path_;
  std::string packet_;  // the box packet's path
  bool flow_ = false;
  OpenFile held_;  // open for appending since the last line, while the path still names it
  Image image_;
};

// Deletes the list writer's scratch in TMP that a failed run may have left; called while the
// busy flag is held and before any list is written, when no writer of ours can be using it.
void DropListScratch(RunContext& ctx);

}  // namespace zelt
