/*
 * Copies a file's bytes unchanged in binary mode; a failed open gives an empty string.
 */
#include "host_file.h"

#include <fstream>
#include <iterator>

namespace zelt {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zelt
