/*
 * Starts the DOS flavour on a POSIX host, passing on the whole argument vector, program name
 * included.
 */
#include <string>
#include <vector>

#include "platform/posix_host.h"
#include "run/zelt.h"

int main(int argc, char** argv) {
  zelt::IgnoreBrokenConsole();
  zelt::PosixHost host;
  return zelt::RunZelt(host, zelt::Flavour::kDos, std::vector<std::string>(argv, argv + argc));
}
