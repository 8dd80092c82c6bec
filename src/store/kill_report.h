// The notice packet "zeltkill.pkt" that tells a node its attaches were killed.
#pragma once

#include <string>

#include "fido/address.h"

namespace zelt {

struct RunContext;

inline constexpr const char* kKillReportName = "zeltkill.pkt";
inline constexpr const char* kKillReportSubject = "ZELT reporting";

// Appends one notice from "ZELT" at our address in the node's network (OriginFor) to "SysOp"
// at address to boxDir + "\zeltkill.pkt", making the directory and the packet when they are
// missing; its text starts with the INTL, TOPT and FMPT lines of a netmail of ours.
// boxDir has no trailing backslash. Gives 0, or the host's error number when the notice
// could not be written (the packet then holds what it held).
int WriteKillReport(RunContext& ctx, const std::string& boxDir, const FidoAddress& address,
                    const std::string& subject, const std::string& text);

// Puts boxDir's notice packet on disk, its data and, with withName, the directory's names
// that hold it: a notice counts as sent only then, so the attach it tells of may go. 0, or
// the host's error number.
int SyncKillReport(RunContext& ctx, const std::string& boxDir, bool withName);

}  // namespace zelt
