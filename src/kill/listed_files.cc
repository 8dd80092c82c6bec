/*
 * Marks in the passthrough list the files that box lists name, so that the later deletion spares
 * them, and turns to keeping everything as soon as the boxes or one of their lists cannot be read.
 */
#include "kill/listed_files.h"

#include <set>
#include <string>

#include "config/settings.h"
#include "fido/text.h"
#include "kill/box_lists.h"
#include "kill/pass_list.h"
#include "platform/host.h"
#include "run/run_context.h"
#include "store/tobesent_list.h"

namespace zelt {

void MarkListedFiles(RunContext& ctx, PassList& passList) {
  if (passList.handle < 0 || !passList.keepReason.empty()) return;
  bool unmarked = false;
  // When every listed file is marked already, no box list could change the outcome, so none is
  // read.
  for (const auto& [name, place] : passList.places) unmarked = unmarked || !place.marked;
  if (!unmarked) return;
  const StationBoxes station = AllBoxes(ctx);
  if (station.error != 0) {
    passList.KeepAll("can't search " + WithBackslash(ctx.settings.FILEBOXES) + ", error " +
                     std::to_string(station.error));
    return;
  }
  for (const BoxPaths& box : station.boxes) {
    if (passList.listsMarked.count(ToUpper(box.list)) > 0) continue;
    const ListedEntries listed = ToBeSentList(ctx, box).Entries();
    const int error = listed.error;
    // A NODE line's directory not made yet holds no list.
    if (error != 0 && error != dos_error::kPathNotFound) {
      passList.KeepAll("can't read " + box.list + ", error " + std::to_string(error));
      return;
    }
    for (const std::string& entry : listed.entries)
      MarkPassFile(ctx, passList, PassFileName(entry));
    // Kept in upper case, as in the check above, so another spelling of the path counts as the
    // same list.
    passList.listsMarked.insert(ToUpper(box.list));
  }
}

}  // namespace zelt
