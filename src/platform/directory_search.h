// A directory search that ends itself (FindClose), however the walk over it is left.
#pragma once

#include <string>

#include "platform/host.h"

namespace zelt {

class DirectorySearch {
 public:
  // Searches at once: Status() is FindFirst's result, Entry() the first name when it is 0.
  DirectorySearch(Host& host, const std::string& pattern, int attributes)
      : host_(host), status_(host.FindFirst(pattern, attributes, entry_)) {}
  ~DirectorySearch() { host_.FindClose(entry_); }
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // 0 while Entry() holds a found name, else the DOS error that ended the search.
  int Status() const { return status_; }
  const FindEntry& Entry() const { return entry_; }
  FindEntry& Entry() { return entry_; }
  int Next() { return status_ = host_.FindNext(entry_); }

 private:
  Host& host_;
  FindEntry entry_;
  int status_;
};

}  // namespace zelt
