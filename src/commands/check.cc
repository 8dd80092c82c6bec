#include "commands/check.h"

#include "fido/address.h"
#include "fido/box_name.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/console.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/node_paths.h"

namespace zelt {

namespace {

// Before a box's first report line: on a terminal the end of its progress line; elsewhere,
// where no progress shows, the box's own line, so that a mailed report names its node.
void StartBoxReport(RunContext& ctx, const std::string& baseName) {
  if (ctx.host.ConsoleIsTerminal()) {
    ctx.host.Console("\n");
    return;
  }
  const FidoAddress address = BoxAddress(baseName);
  ctx.host.Console("Check box for " + FormatAddress(address, address.point != 0) + "\n");
}

}  // namespace

void CheckBases(RunContext& ctx) {
  Host& host = ctx.host;
  DirectorySearch search(host, ctx.settings.BASE + "*.*", kAttrNormal);
  FindEntry& found = search.Entry();
  int status = search.Status();
  for (; status == 0; status = search.Next()) {
    if ((found.attribute & kAttrDirectory) != 0) continue;
    const std::string name = found.name;
    const std::string path = BaseFileNamed(ctx, name);
    // Not ours (a note the operator keeps there): neither read nor deleted.
    const std::optional<BoxFile> base = ParseBoxFileName(name);
    if (!base) {
      host.Console(path + " is no base file: left alone\n");
      LogLine(ctx, path + " is no base file: left alone\r\n");
      continue;
    }
    const FidoAddress& address = base->address;
    ConsoleProgress(host, "Check box for " + FormatAddressUnsigned(address) + "              \r");
    LogLine(ctx, "Check box for " + FormatAddress(address, address.point != 0) + "\r\n");
    // The whole records before a broken tail still name their files.
    if (found.size % kAttachRecordSize != 0) CutBrokenTail(ctx, path);
    CheckBase(ctx, name);
  }
  ConsoleProgress(host, std::string(51, ' ') + "\n");
}

void CheckBase(RunContext& ctx, const std::string& baseName) {
  OpenFile base(ctx.host, BaseFileNamed(ctx, baseName), OpenMode::kReadOnly);
  if (!base.IsOpen()) return;
  bool reported = false;
  AttachRecordReader reader(ctx, base.handle());
  AttachRecord record;
  int64_t offset = 0;
  while (reader.Next(record, offset)) {
    if (!record.Live()) continue;
    const std::string entry = record.Entry();
    if (EntryFileSize(ctx, entry) != -1) continue;
    if (!reported) StartBoxReport(ctx, baseName);
    reported = true;
    ctx.host.Console("File " + entry + " not available!\n");
    if (ctx.settings.FULLLOG) LogLine(ctx, "File " + entry + " not available!\r\n");
  }
  base.Close();
}

}  // namespace zelt
