#include "commands/view.h"

#include <optional>
#include <set>

#include "fido/day_number.h"
#include "fido/text.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/node_paths.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

constexpr const char* kNormalHeader =
    "     File on attach                              Attach date  Size";
constexpr const char* kHoldHeader =
    "     File on hold                                Attach date  Size";

// The three outputs of the table side by side: console, log (only with FULLLOG for the
// table itself) and the robot's answer file.
struct ViewOutput {
  RunContext& ctx;
  int answer;

  void Table(const std::string& text) {
    ctx.host.Console(text + "\n");
    if (ctx.settings.FULLLOG) LogLine(ctx, text + "\r\n");
    WriteToHandle(ctx, text + "\r", answer);
  }
  // Logs regardless of FULLLOG, so a short log still tells that a base file was not found.
  void Always(const std::string& text) {
    ctx.host.Console(text + "\n");
    LogLine(ctx, text + "\r\n");
    WriteToHandle(ctx, text + "\r", answer);
  }
};

struct SectionResult {
  int32_t rows = 0;
  int64_t size = 0;
};

// One base file against its list; number carries the attach numbers across sections.
SectionResult ViewSection(ViewOutput& out, bool hold, const std::string& basePath,
                          const BoxPaths& box, int32_t& number) {
  RunContext& ctx = out.ctx;
  SectionResult result;
  OpenFile base(ctx.host, basePath, OpenMode::kReadOnly);
  if (!base.IsOpen()) {
    out.Always(hold ? "Hold attach base not found." : "Normal attach base not found.");
    return result;
  }
  const std::string rule(68, '-');
  out.Table(hold ? kHoldHeader : kNormalHeader);
  out.Table(rule);

  // Read once for the whole section; a list that cannot be read names nothing.
  const std::set<std::string> listed = ToBeSentList(ctx, box).Entries().entries;
  AttachRecordReader reader(ctx, base.handle());
  AttachRecord record;
  int64_t offset = 0;
  while (reader.Next(record, offset)) {
    if (!record.Live()) continue;
    const std::string entry = record.Entry();
    LogDebug(ctx, "Check file " + entry + " is in tobesent\r\n");
    if (listed.count(entry) == 0) continue;
    ++number;
    ++result.rows;
    int32_t size = EntryFileSize(ctx, entry);
    CalendarDate date = DayNumberToDate(record.attachDate);
    std::string row = StringPrintf("%3d %-45s%s %7s", number, ShownEntryName(entry).c_str(),
                                   FormatDate(date.day, date.month, date.year).c_str(),
                                   SizeText(size, true).c_str());
    out.Table(row);
    if (size > 0) result.size += size;
  }
  base.Close();

  ctx.host.Console(rule + "\n");
  if (ctx.settings.FULLLOG) LogLine(ctx, std::string(67, '-') + "\r\n");
  WriteToHandle(ctx, std::string(67, '-') + "\r", out.answer);
  out.Table("Total files:" + std::to_string(result.rows) +
            "      Total size:" + SizeText(result.size, false));
  return result;
}

}  // namespace

std::string ShownEntryName(const std::string& entry) {
  if (entry.size() <= 40) return entry;
  return entry.substr(0, 3) + "...." + entry.substr(entry.size() - 35);
}

void ViewAttaches(RunContext& ctx, const FidoAddress& address, int answerHandle) {
  const std::string addressText = FormatAddress(address, true);
  ctx.host.Console("Search attach base for " + addressText + "\n");
  LogLine(ctx, "Search attach base for " + addressText + "\r\n");

  ViewOutput out{ctx, answerHandle};
  int32_t number = 0;
  SectionResult normal = ViewSection(out, false, BaseFilePath(ctx, address, false),
                                     NodeBoxPaths(ctx, address, false), number);
  SectionResult hold = ViewSection(out, true, BaseFilePath(ctx, address, true),
                                   NodeBoxPaths(ctx, address, true), number);

  const std::string count = std::to_string(number);
  const std::string size = SizeText(normal.size + hold.size, false);
  ctx.host.Console("Total files for node:" + count + "   Size:" + size + "\n\n");
  if (ctx.settings.FULLLOG) {
    LogLine(ctx, "Total files for node:" + count + "    Size:" + size + "\r\n\r\n");
  }
  WriteToHandle(ctx, "Total files for node:" + count + "    Size:" + size + "\r", answerHandle);
}

}  // namespace zelt
