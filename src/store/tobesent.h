// The to-be-sent list TOBESENT.$$$ that a box shares with the mailer: reading it line by
// line, building a new one in TMP and putting it in place of the old one in one step.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fido/list_line.h"

namespace zelt {

struct RunContext;

// Reads the open list from its current position, split as SplitToBeSentLines splits it.
// visit returns false to stop early. False when a read failed.
bool ReadToBeSentLines(RunContext& ctx, int handle,
                       const std::function<bool(const ToBeSentLine&)>& visit);

// The entries of a box's list: 0 (none when the box holds no list), or the error by which
// the list cannot be read; a box directory that is gone gives 3: no list was seen missing.
int ReadListedEntries(RunContext& ctx, const std::string& listPath, std::set<std::string>& entries);

// A new version of a box's list, written in TMP + "tobesent.$$$" and moved over the box's
// list by Commit, so the mailer always finds either the old list or the whole new one.
// Abandoned (the scratch file deleted) when destroyed uncommitted.
class ToBeSentWriter {
 public:
  explicit ToBeSentWriter(RunContext& ctx);
  ~ToBeSentWriter();
  ToBeSentWriter(const ToBeSentWriter&) = delete;
  ToBeSentWriter& operator=(const ToBeSentWriter&) = delete;

  // Deletes the scratch file and creates it afresh. False (error() set) on failure.
  bool Open();
  // Writes line followed by CR LF.
  bool Add(const std::string& line);
  // Closes the scratch file and moves it over listPath's directory's list (FMOVE). False
  // (error() set, the old list untouched) on failure.
  bool Commit(const std::string& listPath);
  // Closes and deletes the scratch file.
  void Abandon();
  // The DOS error of the failed step.
  int error() const { return error_; }
  // True once a step has failed.
  bool failed() const { return failed_; }
  // How many lines have been added.
  size_t lines() const { return lines_; }

 private:
  bool Flush();

  RunContext& ctx_;
  std::string path_;
  int handle_ = -1;
  std::string pending_;
  size_t lines_ = 0;
  int error_ = 0;
  bool failed_ = false;
  bool finished_ = false;  // committed or abandoned
};

// 1 when a line of the list holds entry, else 0 (also when the list cannot be opened).
int16_t IsInToBeSent(RunContext& ctx, const std::string& listPath, const std::string& entry);
// Drops every line that holds entry, counting each in attachesKilled: 1 when one or more
// were dropped, else 0 (also when a file cannot be opened or the new list not put in
// place). A list left with no line is deleted.
int16_t RemoveFromToBeSent(RunContext& ctx, const std::string& listPath, const std::string& entry);

// What RemoveFromToBeSent did, telling a list that does not hold the entry (or is not there)
// from one that could not be rewritten and still names it.
enum class ListRemoval { kRemoved, kNotListed, kFailed };
ListRemoval TakeOutOfToBeSent(RunContext& ctx, const std::string& listPath,
                              const std::string& entry);
// The lines holding any of entries dropped in one rewrite of the list, which is then on disk,
// its name too, before anything may rely on it: the lines dropped for each entry that had any,
// or none when the new list could not be put in place or flushed (inPlace, when given, tells
// the two apart). A list that is not there holds none of them; one that loses no line is left
// as it is.
std::optional<std::map<std::string, int32_t>> CutEntries(RunContext& ctx,
                                                         const std::string& listPath,
                                                         const std::set<std::string>& entries,
                                                         bool* inPlace = nullptr);
// Tells the console and the log that entry stays because its line could not be taken out.
void ReportAttachKept(RunContext& ctx, const std::string& listPath, const std::string& entry);
// Deletes the list writer's scratch in TMP that a failed run may have left; called while the
// busy flag is held and before any list is written, when no writer of ours can be using it.
void DropListScratch(RunContext& ctx);

}  // namespace zelt
