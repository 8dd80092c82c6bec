#include "kill/storage_in_place.h"

#include <functional>
#include <set>
#include <string>

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "kill/box_lists.h"
#include "kill/pass_list.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/node_lookup.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

// True only when a search of the directory ended without a name that counts: a directory
// that could not be searched is not taken for empty.
bool SurelyEmpty(Host& host, const std::string& directory, int attributes,
                 const std::function<bool(const FindEntry&)>& counts) {
  DirectorySearch search(host, WithBackslash(directory) + "*.*", attributes);
  for (; search.Status() == 0; search.Next()) {
    if (counts(search.Entry())) return false;
  }
  return search.Status() == dos_error::kFileNotFound || search.Status() == dos_error::kNoMoreFiles;
}

bool IsPlainFile(const FindEntry& entry) {
  return (entry.attribute & kAttrDirectory) == 0;
}

// The path an entry names, without its "^".
std::string EntryPath(const std::string& entry) {
  return !entry.empty() && entry[0] == '^' ? entry.substr(1) : entry;
}

bool LiesIn(const std::string& entry, const std::string& directory) {
  return ToUpper(DirectoryPart(EntryPath(entry))) == ToUpper(WithBackslash(directory));
}

// What the live records of every base name: the boxes under FILEBOXES (by base name) and
// the files in NEW. A base that cannot be read names nothing here; the walk keeps it.
void ReadBases(RunContext& ctx, std::set<std::string>& boxes, std::set<std::string>& newFiles) {
  Host& host = ctx.host;
  DirectorySearch search(host, WithBackslash(ctx.settings.BASE) + "*.*", kAttrNormal);
  for (; search.Status() == 0; search.Next()) {
    const FindEntry& found = search.Entry();
    const std::optional<BoxFile> base = ParseBoxFileName(found.name);
    if (!IsPlainFile(found) || !base) continue;
    OpenFile file(host, WithBackslash(ctx.settings.BASE) + found.name, OpenMode::kReadOnly);
    if (!file.IsOpen()) continue;
    const bool underFileBoxes = OwnBoxDirectory(ctx, base->address).empty();
    AttachRecordReader reader(ctx, file.handle());
    AttachRecord record;
    int64_t offset = 0;
    while (reader.Next(record, offset)) {
      if (!record.Live()) continue;
      if (underFileBoxes) boxes.insert(ToUpper(found.name));
      const std::string entry = record.Entry();
      if (LiesIn(entry, ctx.settings.NEW)) newFiles.insert(ToUpper(PassFileName(entry)));
    }
    file.Close();
  }
}

// The boxes whose lists name a file that ZELT put in NEW or into the box's work directory.
int ListsNamingOurFiles(RunContext& ctx) {
  int lists = 0;
  for (const BoxPaths& box : AllBoxes(ctx).boxes) {
    const ListedEntries listed = ToBeSentList(ctx, box).Entries();
    if (listed.error != 0) continue;
    for (const std::string& entry : listed.entries) {
      if (LiesIn(entry, ctx.settings.NEW) || LiesIn(entry, box.work)) {
        ++lists;
        break;
      }
    }
  }
  return lists;
}

void SayNothingKilled(RunContext& ctx, const std::string& directory, const std::string& why) {
  const std::string text = "Nothing killed: " + WithBackslash(directory) + " holds none of the " +
                           why + ": is its drive mounted?";
  LogLine(ctx, text + "\r\n");
  ctx.host.Console(text + "\n");
}

}  // namespace

bool StorageInPlace(RunContext& ctx) {
  Host& host = ctx.host;
  const Settings& s = ctx.settings;
  const bool noBoxes =
      SurelyEmpty(host, s.FILEBOXES, kAttrDirectory, [](const FindEntry&) { return true; });
  const bool noBases = SurelyEmpty(host, s.BASE, kAttrNormal, [](const FindEntry& entry) {
    return IsPlainFile(entry) && ParseBoxFileName(entry.name).has_value();
  });
  const bool noNewFiles = SurelyEmpty(host, s.NEW, kAttrNormal, IsPlainFile);
  if (!noBoxes && !noBases && !noNewFiles) return true;

  bool inPlace = true;
  std::set<std::string> boxes;
  std::set<std::string> newFiles;
  if (noBoxes || noNewFiles) ReadBases(ctx, boxes, newFiles);
  if (noBoxes && !boxes.empty()) {
    SayNothingKilled(ctx, s.FILEBOXES, std::to_string(boxes.size()) + " boxes that the bases name");
    inPlace = false;
  }
  if (noBases) {
    if (const int lists = ListsNamingOurFiles(ctx); lists > 0) {
      SayNothingKilled(
          ctx, s.BASE,
          "bases of the " + std::to_string(lists) + " boxes whose lists name our files");
      inPlace = false;
    }
  }
  // With neither a base nor a box, nothing could name what NEW holds: the bases and boxes are
  // more likely on a drive that did not mount than all gone while their files stayed.
  if (noBoxes && noBases && !noNewFiles) {
    const std::string text = "Nothing killed: " + WithBackslash(s.BASE) + " holds no base and " +
                             WithBackslash(s.FILEBOXES) + " no box, but " + WithBackslash(s.NEW) +
                             " holds files: is their drive mounted?";
    LogLine(ctx, text + "\r\n");
    host.Console(text + "\n");
    inPlace = false;
  }
  if (noNewFiles && !newFiles.empty()) {
    SayNothingKilled(ctx, s.NEW, std::to_string(newFiles.size()) + " files that the bases name");
    inPlace = false;
  }
  return inPlace;
}

}  // namespace zelt
