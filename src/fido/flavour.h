// Which build of the program runs: it names itself so in what it writes.
#pragma once

namespace zelt {

enum class Flavour { kDos, kOs2 };

// "DOS" or "OS/2".
const char* PlatformWord(Flavour flavour);

}  // namespace zelt
