// A new version of a box's TOBESENT.$$$, written in TMP + "tobesent.$$$" and moved over the
// box's list by Commit, so the mailer always finds either the old list or the whole new one.
// A flow file's new version is written beside it, its lines ended by LF, and renamed over it.
#pragma once

#include <cstddef>
#include <string>

namespace zelt {

struct RunContext;

// Abandoned (the scratch file deleted) when destroyed uncommitted.
class ToBeSentWriter {
 public:
  explicit ToBeSentWriter(RunContext& ctx);
  // The writer of the flow file at flowPath.
  ToBeSentWriter(RunContext& ctx, const std::string& flowPath);
  ~ToBeSentWriter();
  ToBeSentWriter(const ToBeSentWriter&) = delete;
  ToBeSentWriter& operator=(const ToBeSentWriter&) = delete;

  // Deletes the scratch file and creates it afresh. False (error() set) on failure.
  bool Open();
  // Writes line followed by its line end.
  bool Add(const std::string& line);
  // Closes the scratch file and moves it over listPath's directory's list (FMOVE), or renames
  // it over the flow file. False (error() set, the old list untouched) on failure.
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
  bool flow_ = false;
  int handle_ = -1;
  std::string pending_;
  size_t lines_ = 0;
  int error_ = 0;
  bool failed_ = false;
  bool finished_ = false;  // committed or abandoned
};

}  // namespace zelt
