/*
 * Gives the platform's name; any value but kOs2 reads "DOS".
 */
#include "fido/flavour.h"

namespace zelt {

const char* PlatformWord(Flavour flavour) {
  return flavour == Flavour::kOs2 ? "OS/2" : "DOS";
}

}  // namespace zelt
