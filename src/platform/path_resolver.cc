#include "platform/path_resolver.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/host.h"

namespace zelt {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::vector<std::string> SplitHostPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinHostPath(const std::vector<std::string>& parts, size_t count) {
  if (count == 0) return "/";
  size_t size = 0;
  for (size_t i = 0; i < count; ++i) size += parts[i].size() + 1;
  std::string path;
  path.reserve(size);
  for (size_t i = 0; i < count; ++i) {
    path += '/';
    path += parts[i];
  }
  return path;
}

std::string ProcessDirectory() {
  std::vector<char> buffer(4096);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

// The components of a DOS path, either separator, empty ones dropped.
std::vector<std::string> DosComponents(const std::string& rest) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > start) components.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

bool Climbs(const std::vector<std::string>& components) {
  for (const std::string& component : components) {
    if (component == "." || component == "..") return true;
  }
  return false;
}

// What the directory cache keeps a walk's directory under: the host directory the walk
// started from and the directory's first count components, in upper case.
std::string WalkKey(const std::string& start, const std::vector<std::string>& components,
                    size_t count) {
  std::string key = start;
  key += '\n';
  for (size_t i = 0; i < count; ++i) {
    key += UpperAscii(components[i]);
    key += '\\';
  }
  return key;
}

std::string ParentOf(const std::string& hostPath) {
  const size_t cut = hostPath.rfind('/');
  return cut == 0 || cut == std::string::npos ? "/" : hostPath.substr(0, cut);
}

}  // namespace

bool IsDrivePrefix(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string ChildPath(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string BaseName(const std::string& hostPath) {
  return hostPath.substr(hostPath.rfind('/') + 1);
}

std::string AbsoluteHostPath(const std::string& path) {
  std::string absolute = !path.empty() && path[0] == '/' ? path : ProcessDirectory() + "/" + path;
  std::vector<std::string> parts = SplitHostPath(absolute);
  return JoinHostPath(parts, parts.size());
}

SearchPattern SplitSearchPattern(const std::string& pattern) {
  size_t cut = pattern.find_last_of("\\/");
  size_t prefix = IsDrivePrefix(pattern) ? 2 : 0;
  SearchPattern split;
  if (cut == std::string::npos || cut < prefix) {
    split.directory = pattern.substr(0, prefix);
    split.mask = pattern.substr(prefix);
  } else {
    split.directory = pattern.substr(0, cut + 1);
    split.mask = pattern.substr(cut + 1);
  }
  // "C:" alone stands for the drive root; an empty part for the current directory.
  if (split.directory.empty()) split.directory.assign(1, '.');
  return split;
}

PathResolver::PathResolver(const PosixCalls& calls, DirectoryCache& cache, Environment environment,
                           const std::string& currentDirectory)
    : calls_(calls),
      cache_(cache),
      environment_(std::move(environment)),
      currentDirectory_(
          AbsoluteHostPath(currentDirectory.empty() ? ProcessDirectory() : currentDirectory)) {}

const PathResolver::MappedRoot* PathResolver::Root(char letter) const {
  std::string variable = "ZELT_DRIVE_";
  variable += UpperAscii(std::string(1, letter));
  std::optional<std::string> root = environment_(variable);
  if (!root || root->empty()) return nullptr;
  auto known = roots_.find(*root);
  if (known == roots_.end()) {
    MappedRoot mapped;
    mapped.path = AbsoluteHostPath(*root);
    mapped.parts = SplitHostPath(mapped.path);
    // A relative mapping means another directory once the working directory moves.
    if ((*root)[0] != '/') {
      relative_ = std::move(mapped);
      return &relative_;
    }
    known = roots_.emplace(*root, std::move(mapped)).first;
  }
  return &known->second;
}

std::optional<std::string> PathResolver::DriveRoot(char letter) const {
  const MappedRoot* root = Root(letter);
  if (root == nullptr) return std::nullopt;
  return root->path;
}

int PathResolver::DeviceError(const std::string& from, const std::string& to,
                              const ResolvedPath& source, const ResolvedPath& target) const {
  if (IsDrivePrefix(from) && IsDrivePrefix(to) &&
      UpperAscii(from.substr(0, 1)) != UpperAscii(to.substr(0, 1))) {
    return dos_error::kNotSameDevice;
  }
  if (source.root == target.root) return 0;
  const std::string& root = source.root.empty() ? target.root : source.root;
  const std::string& current = currentDirectory_;
  if (current != root && current.compare(0, root.size() + 1, root + "/") != 0) {
    return dos_error::kNotSameDevice;
  }
  return 0;
}

// Where the walk starts: the drive's root (below which ".." does not climb), the root of the
// file system, or the current directory. False with result.error set when the path cannot be
// mapped at all.
bool PathResolver::Start(const std::string& dosPath, ResolvedPath& result,
                         std::vector<std::string>& parts, size_t& floor, std::string& rest) const {
  if (dosPath.find('\0') != std::string::npos) {
    result.error = dos_error::kPathNotFound;
    return false;
  }
  rest = dosPath;
  floor = 0;
  if (IsDrivePrefix(dosPath)) {
    const MappedRoot* root = Root(dosPath[0]);
    if (root == nullptr) {
      result.error = dos_error::kInvalidDrive;
      return false;
    }
    result.root = root->path;
    parts = root->parts;
    floor = parts.size();
    rest = dosPath.substr(2);
  } else if (rest.empty() || !IsSeparator(rest[0])) {
    parts = SplitHostPath(currentDirectory_);
  }
  return true;
}

// Most paths are written as they stand on disk: one lookup of the whole path (or of its
// directory) then settles every component the walk would test one by one. Gives how many
// components are settled, with them added to parts, and whether the last component as
// written is known not to exist.
size_t PathResolver::SettleAsWritten(const std::vector<std::string>& components,
                                     std::vector<std::string>& parts, ResolvedPath& result,
                                     KnownMissing& missing) {
  missing = KnownMissing{};
  if (components.empty() || Climbs(components)) return 0;
  // The path as written, and where its last component begins.
  std::string exact = parts.empty() ? std::string() : JoinHostPath(parts, parts.size());
  size_t last = 0;
  for (const std::string& component : components) {
    last = exact.size();
    exact += '/';
    exact += component;
  }
  size_t settled = 0;
  struct stat info {};
  if (calls_.lstat(exact.c_str(), &result.info) == 0) {
    settled = components.size();
    result.described = true;
  } else if (components.size() > 1 && Absent(errno) &&
             calls_.lstat(exact.substr(0, last).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    settled = components.size() - 1;
    // Not a link (lstat said directory), so this is what a stat of it would say.
    missing.last = true;
    missing.directoryTime = Nanoseconds(info.st_mtim);
    result.directoryTime = missing.directoryTime;
  }
  parts.insert(parts.end(), components.begin(), components.begin() + settled);
  return settled;
}

// One component of the walk, found as written or ignoring case, appended to parts. False
// with result.error set when whether it is there could not be told.
bool PathResolver::Step(const std::string& component, bool last, const KnownMissing& missing,
                        size_t floor, std::vector<std::string>& parts, ResolvedPath& result) {
  if (component == ".") return true;
  if (component == "..") {
    if (parts.size() > floor) parts.pop_back();
    return true;
  }
  std::string name = component;
  if (result.parentMissing) {
    result.exists = false;
    parts.push_back(name);
    return true;
  }
  const bool knownMissing = last && missing.last;
  struct stat info {};
  const std::string directory = JoinHostPath(parts, parts.size());
  if (knownMissing || calls_.lstat(ChildPath(directory, component).c_str(), &info) != 0) {
    int lookError = 0;
    if (!knownMissing && !Absent(errno)) lookError = LookError(errno, 0);
    std::optional<std::string> found;
    if (lookError == 0 && knownMissing) {
      found = cache_.FindIgnoringCase(directory, component, lookError, missing.directoryTime);
    } else if (lookError == 0) {
      found = cache_.FindIgnoringCase(directory, component, lookError);
    }
    if (lookError != 0) {
      // Whether the name is there is not known: nothing may be made or taken as gone.
      result.error = lookError;
      return false;
    }
    if (found) {
      name = *found;
    } else {
      result.exists = false;
      if (!last) result.parentMissing = true;
    }
  }
  parts.push_back(name);
  return true;
}

std::optional<ResolvedPath> PathResolver::AsWritten(const std::string& dosPath) const {
  ResolvedPath result;
  std::vector<std::string> parts;
  size_t floor = 0;
  std::string rest;
  if (!Start(dosPath, result, parts, floor, rest)) return std::nullopt;
  const std::vector<std::string> components = DosComponents(rest);
  if (components.empty() || Climbs(components)) return std::nullopt;
  // The directory a walk found a moment ago stands for its name as written.
  const std::string* known =
      components.size() < 2 ? nullptr
                            : cache_.KnownDirectory(WalkKey(JoinHostPath(parts, parts.size()),
                                                            components, components.size() - 1));
  if (known != nullptr) {
    result.directory = *known;
    result.path = ChildPath(*known, components.back());
    return result;
  }
  parts.insert(parts.end(), components.begin(), components.end());
  result.path = JoinHostPath(parts, parts.size());
  result.directory = JoinHostPath(parts, parts.size() - 1);
  return result;
}

bool PathResolver::FromKnown(const std::string& start, const std::vector<std::string>& components,
                             ResolvedPath& result) {
  const size_t count = components.size();
  if (count == 0) return false;
  if (const std::string* whole = cache_.KnownDirectory(WalkKey(start, components, count))) {
    result.path = *whole;
    result.directory = ParentOf(*whole);
    return true;
  }
  if (count < 2) return false;
  const std::string key = WalkKey(start, components, count - 1);
  const std::string* known = cache_.KnownDirectory(key);
  if (known == nullptr) return false;
  const std::string directory = *known;
  const std::string& name = components.back();
  result.directory = directory;
  result.path = ChildPath(directory, name);
  if (calls_.lstat(result.path.c_str(), &result.info) == 0) {
    result.described = true;
    return true;
  }
  // Whatever else kept the name from being looked at, the walk asks again in its own order.
  if (!Absent(errno)) return false;
  struct stat info {};
  if (calls_.stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    // Gone or replaced since the walk: the walk finds what stands there now.
    cache_.ForgetDirectory(key);
    return false;
  }
  result.directoryTime = Nanoseconds(info.st_mtim);
  int lookError = 0;
  const std::optional<std::string> found =
      cache_.FindIgnoringCase(directory, name, lookError, result.directoryTime);
  if (lookError != 0) {
    result.error = lookError;
  } else if (found) {
    result.path = ChildPath(directory, *found);
  } else {
    result.exists = false;
  }
  return true;
}

ResolvedPath PathResolver::Resolve(const std::string& dosPath) {
  ResolvedPath result;
  std::vector<std::string> parts;
  size_t floor = 0;
  std::string rest;
  if (!Start(dosPath, result, parts, floor, rest)) return result;
  const std::vector<std::string> components = DosComponents(rest);
  result.exists = true;
  // A directory is walked once in a while, not for every name in it.
  const bool kept = !Climbs(components);
  const size_t startParts = parts.size();
  const std::string start = kept ? JoinHostPath(parts, startParts) : std::string();
  if (kept && FromKnown(start, components, result)) return result;
  KnownMissing missing;
  // The first directory component the walk did not find.
  const size_t directories = components.empty() ? 0 : components.size() - 1;
  size_t firstMissing = directories;
  for (size_t i = SettleAsWritten(components, parts, result, missing); i < components.size(); ++i) {
    if (!Step(components[i], i + 1 == components.size(), missing, floor, parts, result)) {
      return result;
    }
    if (result.parentMissing && i < firstMissing) firstMissing = i;
  }
  result.path = JoinHostPath(parts, parts.size());
  result.directory = parts.empty() ? result.path : JoinHostPath(parts, parts.size() - 1);
  if (!kept) return result;
  // A directory is known to be one when a name was found in it, or it was looked through.
  size_t proven = firstMissing;
  if (proven == directories && directories > 0 &&
      (result.exists || missing.last || cache_.Holds(result.directory))) {
    proven = directories + 1;
  }
  for (size_t count = 1; count < proven; ++count) {
    cache_.KnowDirectory(WalkKey(start, components, count),
                         JoinHostPath(parts, startParts + count));
  }
  return result;
}

}  // namespace zelt
