// The notice packet "zeltkill.pkt" that tells a node its attaches were killed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fido/address.h"

namespace zelt {

struct RunContext;
struct RunFiles;

inline constexpr const char* kKillReportSubject = "ZELT reporting";

// A base record a notice tells of, by where it stands in its base file and its day.
struct ToldRecord {
  int64_t offset = 0;
  int32_t attachDate = 0;
};

// The kludge line by which a notice names the records of base file baseName it tells of, so
// that a run stopped before it killed them does not tell of them again.
std::string ToldKludge(const std::string& baseName, const std::vector<ToldRecord>& records);
// The key of one told record, as ReadToldRecords gives them.
std::string ToldKey(const ToldRecord& record);

// Appends one notice from "ZELT" at our address in the node's network (OriginFor) to "SysOp"
// at address to boxDir + "\zeltkill.pkt", making the directory and the packet when they are
// missing; its text starts with the INTL, TOPT and FMPT lines of a netmail of ours, then the
// told kludge when one is given. boxDir has no trailing backslash. Gives 0, or the host's
// error number when the notice could not be written (the packet then holds what it held).
// files: what the run knows of the packets it wrote, when given.
int WriteKillReport(RunContext& ctx, const std::string& boxDir, const FidoAddress& address,
                    const std::string& subject, const std::string& text,
                    const std::string& toldKludge = {}, RunFiles* files = nullptr);

// The records of base file baseName that the notices of boxDir's packet name (ToldKey): 0
// (none when there is no packet), or the host's error when the packet could not be read.
int ReadToldRecords(RunContext& ctx, const std::string& boxDir, const std::string& baseName,
                    std::set<std::string>& told);

// Puts boxDir's notice packet on disk, its data and, with withName, the directory's names
// that hold it: a notice counts as sent only then, so the attach it tells of may go. 0, or
// the host's error number.
int SyncKillReport(RunContext& ctx, const std::string& boxDir, bool withName);

}  // namespace zelt
