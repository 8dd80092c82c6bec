// -CHECK: which recorded attaches have lost their file, and which base files are corrupt.
#pragma once

#include <string>

namespace zelt {

struct RunContext;

// Every base file under BASE: a corrupt one (not whole records) is deleted, the others
// checked.
void CheckBases(RunContext& ctx);
// Reports every live record of BASE + baseName whose file is missing; changes nothing.
void CheckBase(RunContext& ctx, const std::string& baseName);

}  // namespace zelt
