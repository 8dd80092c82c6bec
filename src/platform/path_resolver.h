// Where a DOS-form path leads on a POSIX file system: its drive letter through the
// ZELT_DRIVE_<LETTER> setting, "\" and "/" both separators, and each component found as it
// is written or else ignoring ASCII case, through the directory cache.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/directory_cache.h"
#include "platform/host.h"
#include "platform/posix_calls.h"

namespace zelt {

struct ResolvedPath {
  int error = 0;               // a DOS error when the path cannot be mapped at all
  std::string path;            // host path
  std::string directory;       // host path of the directory holding the last component
  bool exists = false;         // the last component exists
  bool parentMissing = false;  // a directory component does not exist
  std::string root;            // host path of the drive root; empty without a drive
  bool described = false;      // info holds what lstat said of path
  struct stat info {};
  // The mtime of directory as the resolver saw it, when it looked at it itself: -1 when not.
  int64_t directoryTime = -1;

  // Why nothing can be made or found at the path: 0, or a DOS error.
  int PlaceError() const {
    if (error != 0) return error;
    return parentMissing ? dos_error::kPathNotFound : 0;
  }
};

// A search pattern cut into the directory it searches and the name or mask searched for.
struct SearchPattern {
  std::string directory;  // as written, with its drive; "." for the current directory
  std::string mask;
};
SearchPattern SplitSearchPattern(const std::string& pattern);

class PathResolver {
 public:
  // The value of an environment variable, or none.
  using Environment = std::function<std::optional<std::string>(const std::string&)>;

  // currentDirectory: the host directory that relative paths and drive 0 stand on; empty
  // means the process's working directory.
  PathResolver(const PosixCalls& calls, DirectoryCache& cache, Environment environment,
               const std::string& currentDirectory);

  ResolvedPath Resolve(const std::string& dosPath);
  // The host path that dosPath names when every component stands on disk as written, made
  // without a look at the disk (exists is left unset): for an operation that fails on its
  // own when the name is not there, and only then goes the full way. None for a path that
  // climbs with "." or "..", or that cannot be mapped.
  std::optional<ResolvedPath> AsWritten(const std::string& dosPath) const;

  // The host directory a drive letter is mapped to, or none.
  std::optional<std::string> DriveRoot(char letter) const;
  const std::string& CurrentDirectory() const { return currentDirectory_; }

  // 17 when two resolved paths lie on different drives (a path without one is on the drive
  // whose tree holds the current directory), else 0.
  int DeviceError(const std::string& from, const std::string& to, const ResolvedPath& source,
                  const ResolvedPath& target) const;

 private:
  bool Start(const std::string& dosPath, ResolvedPath& result, std::vector<std::string>& parts,
             size_t& floor, std::string& rest) const;
  // Where the last component as written is known missing: its directory's mtime as seen.
  struct KnownMissing {
    bool last = false;
    int64_t directoryTime = -1;
  };
  size_t SettleAsWritten(const std::vector<std::string>& components,
                         std::vector<std::string>& parts, ResolvedPath& result,
                         KnownMissing& missing);
  bool Step(const std::string& component, bool last, const KnownMissing& missing, size_t floor,
            std::vector<std::string>& parts, ResolvedPath& result);
  // The path settled from a directory a walk found a moment ago, with no walk: true with
  // result filled, false when the walk must be made.
  bool FromKnown(const std::string& start, const std::vector<std::string>& components,
                 ResolvedPath& result);

  // A drive's root as mapped, and its components: worked out once for each mapping seen.
  struct MappedRoot {
    std::string path;
    std::vector<std::string> parts;
  };
  const MappedRoot* Root(char letter) const;

  const PosixCalls& calls_;
  DirectoryCache& cache_;
  Environment environment_;
  std::string currentDirectory_;
  // By the variable's value; only absolute ones, whose meaning no working directory changes.
  mutable std::unordered_map<std::string, MappedRoot> roots_;
  mutable MappedRoot relative_;  // the last relative mapping, worked out anew each time
};

bool IsDrivePrefix(const std::string& path);
std::string ChildPath(const std::string& directory, const std::string& name);
std::string BaseName(const std::string& hostPath);
// The host path that a host directory stands for, made absolute and without empty parts.
std::string AbsoluteHostPath(const std::string& path);

}  // namespace zelt
