// A box's TOBESENT.$$$ as a whole: its lines and what each is, the SORT rule that places a new
// one, and the ways it is written back: rewritten through TMP, a line appended at its end, or
// copied through TMP without the lines that go. Kept as this run last read or wrote it, so that
// a new line at its end costs one append instead of a rewrite of the whole list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fido/list_line.h"
#include "platform/host.h"

namespace zelt {

struct RunContext;

enum PutMode { kPutFile = 0, kPutArcmail = 1, kPutPacket = 2 };

enum LineKind : uint8_t { kPlainLine = 0, kPacketMarkLine = 1, kArcmailLine = 2 };

// The box packet's line, an arcmail bundle or any other file.
uint8_t KindOfLine(RunContext& ctx, const std::string& line);

// What the SORT rule asks of a list's lines, each asked only when the rule needs it, in the
// order it goes through them.
struct ListOrder {
  size_t size = 0;
  std::function<bool(size_t)> isPacketLine;
  std::function<bool(size_t)> isArcmail;
  std::function<bool()> newIsArcmail;
};

// Where the SORT rule puts a new line: before the line at the index given, size for the end,
// or none when the list takes no new line (a packet line that is already on top).
std::optional<size_t> InsertionPoint(RunContext& ctx, const ListOrder& order, int mode);

struct ToBeSentList {
  bool loaded = false;
  std::vector<std::string> lines;         // upper case, as a rewrite writes them
  std::unordered_set<std::string> texts;  // the same, for "is it listed already"
  std::vector<uint8_t> kinds;             // what KindOfLine said of each line
  int64_t size = 0;                       // the file's size when it was last seen
  // The file holds exactly the lines, each ended by CR LF: what a rewrite would write.
  bool canonical = false;

  // Reads the open list whole from its start; false (nothing known) on a failed read.
  bool Load(RunContext& ctx, int handle);
  // The list as a rewrite writes it.
  std::string Encoded() const;
  void Add(size_t at, const std::string& line, uint8_t kind);
  void Forget() { *this = ToBeSentList(); }
  // The SORT rule on the kinds known.
  std::optional<size_t> InsertionPoint(RunContext& ctx, int mode, uint8_t newKind) const;

  // Writes the lines, with newLine before the line at the place `at` gives (asked once the
  // scratch list is open) when it gives one, through TMP over listPath.
  struct Written {
    int error = 0;       // 0 when the new list is in place, else the DOS error
    bool begun = false;  // the scratch list was opened: on an error, the list is not known
    std::optional<size_t> at;
  };
  Written Rewrite(RunContext& ctx, const std::string& listPath,
                  const std::function<std::optional<size_t>()>& at,
                  const std::string& newLine) const;
  // Appends line at the end the open list (opened for appending) has now; cut back again when
  // the write fell short, as the mailer must never find a line cut short. 0 or the DOS error.
  int Append(RunContext& ctx, int handle, const std::string& line, uint8_t kind);
};

// The lists a node's work has read or written, by path; held only while that work goes on.
struct ToBeSentLists {
  std::unordered_map<std::string, ToBeSentList> byPath;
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
// Reads listPath line by line into a new list in TMP and puts that in its place (or deletes
// the list, as cut says). kNoList when the list cannot be opened: openError then holds why.
ListCutResult CutList(RunContext& ctx, const std::string& listPath, const ListCut& cut,
                      int* openError = nullptr);

}  // namespace zelt
