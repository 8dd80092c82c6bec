/*
 * Runs ZELT in its OS/2 flavour on a POSIX host and returns its exit status.
 */
#include <string>
#include <vector>

#include "app/zelt.h"
#include "platform/posix_host.h"

int main(int argc, char** argv) {
  zelt::IgnoreBrokenConsole();
  zelt::PosixHost host;
  return zelt::RunZelt(host, zelt::Flavour::kOs2, std::vector<std::string>(argv, argv + argc));
}
