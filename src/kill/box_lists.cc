/*
 * Collects the boxes found as directories under FILEBOXES, then those the NODE rows name, skipping
 * a box whose list path was already taken in any letter case. The result may be partial, so a
 * caller has to look at error too.
 */
#include "kill/box_lists.h"

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "run/run_context.h"

namespace zelt {

StationBoxes AllBoxes(RunContext& ctx) {
  StationBoxes found;
  std::set<std::string> seen;
  auto take = [&](const BoxPaths& box) {
    if (seen.insert(ToUpper(box.list)).second) found.boxes.push_back(box);
  };
  const std::string boxes = WithBackslash(ctx.settings.FILEBOXES);
  DirectorySearch search(ctx.host, boxes + "*.*", kAttrDirectory);
  for (; search.Status() == 0; search.Next()) {
    const FindEntry& entry = search.Entry();
    if ((entry.attribute & kAttrDirectory) != 0 && ParseBoxFileName(entry.name)) {
      take(BoxPathsAt(ctx, boxes + entry.name));
    }
  }
  // These two codes only say that the names ran out. After any other the NODE rows are still
  // added.
  if (search.Status() != dos_error::kFileNotFound && search.Status() != dos_error::kNoMoreFiles) {
    found.error = search.Status();
  }
  for (const NodeParams& row : ctx.settings.NODE.rows) {
    if (row.address.zone != 0 && !row.nodeDirectory.empty())
      take(OwnBoxPaths(ctx, row.nodeDirectory, row.address));
  }
  return found;
}

}  // namespace zelt
