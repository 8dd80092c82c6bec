// A file of the host's own file system read whole, for tests that look at what the program or
// a peer left behind.
#pragma once

#include <string>

namespace zelt {

// The bytes of the file at a host path; empty when it cannot be read.
std::string ReadHostFile(const std::string& path);

}  // namespace zelt
