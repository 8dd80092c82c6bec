// What the POSIX host knows of each directory's names, so that a name found ignoring case, or
// proved absent, costs no new read of the directory while nothing but our own changes moved
// it. The cache weighs directory time stamps against a clock it is given, so its trust rule
// holds the same whatever the clock is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/posix_calls.h"

namespace zelt {

// File systems that stamp whole seconds (FAT: two) tell apart only changes this far apart.
inline constexpr int64_t kCoarseStampNanoseconds = 2'000'000'000;
// How long names kept up by our own changes stand without a new read of the directory: the
// longest another program's change in the stamp tick of one of ours goes unseen.
inline constexpr int64_t kOwnViewNanoseconds = 1'000'000'000;
// Names that only follow our own changes, this many in a row with no lookup answered from
// them, are let go: kept up, each change would cost two looks at the directory's time.
inline constexpr int kIdleChanges = 8;

// The names of one directory as they stood when its mtime was the one recorded; our own
// changes are applied in place, so only another program's change forces a new read.
struct DirectoryNames {
  int64_t mtime = 0;
  // A change after this mtime is bound to move it; until then another program's change in
  // the same stamp tick could leave it as it is.
  bool settled = false;
  int64_t readAt = 0;   // when the names were last read from the directory itself
  int idleChanges = 0;  // our own changes since the names last answered a lookup
  std::unordered_map<std::string, std::string> byUpper;  // upper case -> on-disk spelling
  std::unordered_set<std::string> shared;                // upper-case names with several spellings
  std::unordered_set<std::string> plain;  // spellings the listing itself told plain files

  void Add(const std::string& name);
  // False when the names no longer tell which spelling is left.
  bool Remove(const std::string& name);
};

// Whether a listing may come from names kept, or must be read from the directory itself:
// another program's change in the stamp tick of one of ours leaves kept names looking true.
enum class Kept { kWhenTrue, kReadAgain };

class DirectoryCache {
 public:
  // The real time in nanoseconds since the epoch, the scale of directory time stamps.
  using Clock = std::function<int64_t()>;

  // fineStampNanoseconds: how far behind the clock a nanosecond stamp may lag.
  DirectoryCache(const PosixCalls& calls, Clock now, int64_t fineStampNanoseconds);

  int64_t Now() const { return now_(); }

  // Reads a directory's names afresh: 0, 3 when it is no directory (now), or the error that
  // kept it from being read to its end (nothing is kept then).
  int Read(const std::string& directory);

  // The names of a directory for a search, whose mtime was seen at time seen: those kept when
  // they are known true for that mtime (never with kReadAgain), else a fresh read. 0 with
  // names set, or the error a read broke off with.
  int Listing(const std::string& directory, int64_t mtime, int64_t seen,
              const DirectoryNames*& names, bool ownTick = false, Kept kept = Kept::kWhenTrue);

  // The on-disk name in directory equal to name ignoring case; the caller found name itself
  // missing. lookError tells a directory that could not be looked through (its DOS error)
  // from a name not in it (0).
  // directoryTime: the directory's mtime as the caller just saw it, when it did.
  std::optional<std::string> FindIgnoringCase(const std::string& directory, const std::string& name,
                                              int& lookError,
                                              std::optional<int64_t> directoryTime = {});

  // The directory's mtime before a change of ours, for Changed; -1 when its names are not
  // kept or not trusted (no stat is spent then). seen: its mtime as the caller saw it while
  // settling the change's path, which spares the stat; -1 when it did not look.
  int64_t Before(const std::string& directory, int64_t seen = -1) const;

  // Records our own change in directory: name added and/or removed in place, so lookups
  // need no new listing to find it.
  void Changed(const std::string& directory, const std::string& added, const std::string& removed,
               int64_t before);

  // Forgets a directory that was removed or renamed, with everything below it.
  void Gone(const std::string& path);

  // The host directory a walk found for key (the walk's start and a DOS directory's
  // components in upper case) less than kOwnViewNanoseconds ago, or none: within that time
  // it is taken without a look, and an operation that finds it gone walks again.
  const std::string* KnownDirectory(const std::string& key) const;
  // Whether the names of directory are kept: it was read as a directory, and not found gone.
  bool Holds(const std::string& directory) const { return names_.count(directory) != 0; }
  void KnowDirectory(const std::string& key, const std::string& host);
  void ForgetDirectory(const std::string& key);

 private:
  bool Settled(int64_t mtime, int64_t seen) const;
  // Whether mtime is the one the kept names of directory stand for: a read that settled, or
  // the stamp our own last change left, with nothing changed since.
  bool OwnTick(const std::string& directory, int64_t mtime) const;
  bool Trusted(const DirectoryNames& entry, int64_t mtime) const;
  int64_t DirectoryTime(const std::string& directory) const;
  int ListNames(DIR* dir, int64_t mtime, int64_t seen, DirectoryNames& fresh) const;

  const PosixCalls& calls_;
  Clock now_;
  int64_t fineStampNanoseconds_;
  std::unordered_map<std::string, DirectoryNames> names_;
  struct Walked {
    std::string host;
    int64_t at = 0;
  };
  std::unordered_map<std::string, Walked> walked_;
};

std::string UpperAscii(std::string text);

// Of two names equal ignoring case, the one a lookup settles on: the upper-case spelling the
// logic writes, else the first in byte order, so lookups and searches agree.
bool Preferred(const std::string& candidate, const std::string& current, const std::string& upper);

}  // namespace zelt
