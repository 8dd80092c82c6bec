// A host handle that closes itself, so that a function leaving early leaves no file open.
#pragma once

#include <string>
#include <utility>

#include "platform/host.h"

namespace zelt {

class OpenFile {
 public:
  OpenFile(Host& host, const std::string& path, OpenMode mode)
      : host_(&host), handle_(host.Open(path, mode)) {}
  // No file, for a holder that opens one later.
  OpenFile() : host_(nullptr), handle_(-1) {}
  // Takes over a handle opened elsewhere (-1 for none).
  OpenFile(Host& host, int handle) : host_(&host), handle_(handle) {}
  ~OpenFile() { Close(); }
  OpenFile(OpenFile&& other) noexcept
      : host_(other.host_), handle_(std::exchange(other.handle_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      Close();
      host_ = other.host_;
      handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool IsOpen() const { return handle_ >= 1; }
  // The handle for the host's calls; -1 when the open failed or the file was closed.
  int handle() const { return handle_; }
  // Gives the handle up to the caller, who closes it from now on.
  int Release() { return std::exchange(handle_, -1); }
  // Closes now, for a caller that needs to know whether the close went well: 0 or -1 (0 when
  // nothing was open).
  int Close() {
    if (handle_ < 1) return 0;
    return host_->Close(std::exchange(handle_, -1));
  }

 private:
  Host* host_;
  int handle_;
};

}  // namespace zelt
