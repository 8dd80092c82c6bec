#include "store/put_in_tobesent.h"

#include <optional>
#include <vector>

#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/arcmail.h"
#include "store/node_paths.h"
#include "store/node_session.h"
#include "store/tobesent.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

void LogListError(RunContext& ctx, int step, int error) {
  LogLine(ctx, StringPrintf("Can't put file to TOBESENT.$$$!(%d) Error %d\r\n", step, error));
}

// The list that the image knows, with the new line at its place, written through TMP.
bool RewriteFromImage(RunContext& ctx, const std::string& listPath, ToBeSentList& image,
                      std::optional<size_t> at, const std::string& newLine, uint8_t newKind) {
  const ToBeSentList::Written written = image.Rewrite(
      ctx, listPath, [at] { return at; }, newLine);
  if (!written.begun) {
    LogListError(ctx, 2, written.error);
    return false;
  }
  if (written.error != 0) {
    LogListError(ctx, 2, written.error);
    // Whether the old list or the new one stands is not known for sure.
    image.Forget();
    return false;
  }
  if (at) image.Add(*at, newLine, newKind);
  image.size = static_cast<int64_t>(image.Encoded().size());
  image.canonical = true;
  return true;
}

// PutInTobesent with the list known from this run, open under held at the given size (-1
// when it could not be told): a line that goes to the end of a list in the form a rewrite
// gives is appended in one write, cut back again when the write fell short; any other change
// is a rewrite through TMP as ever. held stays open for the next line while the list stands.
int PutThroughImage(RunContext& ctx, const std::string& listPath, OpenFile& held, int64_t size,
                    ToBeSentList& image, int mode, const std::string& newLine, int64_t* lineIndex,
                    bool& appended) {
  appended = false;
  Host& host = ctx.host;
  if (!image.loaded || size != image.size) {
    if (size < 0 || !image.Load(ctx, held.handle())) {
      const int error = host.LastError();
      held.Close();
      image.Forget();
      LogListError(ctx, 1, error);
      return -1;
    }
  }
  // A line listed twice makes the mailer send the file twice: what is listed stays listed.
  if (mode != kPutPacket && image.texts.count(newLine) > 0) return 0;
  const uint8_t newKind = KindOfLine(ctx, newLine);
  const std::optional<size_t> at = image.InsertionPoint(ctx, mode, newKind);
  if (!at && image.canonical) return 0;
  if (at && *at == image.lines.size() && image.canonical) {
    const int error = image.Append(ctx, held.handle(), newLine, newKind);
    if (error == 0) {
      appended = true;
      if (lineIndex != nullptr) *lineIndex = static_cast<int64_t>(*at);
      return 0;
    }
    held.Close();
    LogListError(ctx, 2, error);
    return -1;
  }
  // The rewrite puts another file under the name: the handle would hold the old one.
  held.Close();
  if (!RewriteFromImage(ctx, listPath, image, at, newLine, newKind)) return -1;
  if (lineIndex != nullptr && at) *lineIndex = static_cast<int64_t>(*at);
  return 0;
}

// The list of box could not be opened: logged, and -1.
int ListNotOpened(RunContext& ctx, const std::string& box) {
  const int error = ctx.host.LastError();
  LogListError(ctx, 1, error);
  // Not a list that is missing: a box that could not be looked at, whose list may stand.
  if (!dos_error::IsMissingFile(error) && error != dos_error::kPathNotFound) {
    LogLine(ctx, StringPrintf("Can't read box %s, error %d: nothing listed in it\r\n", box.c_str(),
                              error));
  }
  return -1;
}

// True when the list is as this run last knew it (one look at its size tells) and its
// packet line stands where it goes: a letter put into the packet then needs no list work.
bool PacketLineStands(RunContext& ctx, const std::string& box, const std::string& listPath,
                      NodeSession& session) {
  const auto known = session.lists.byPath.find(listPath);
  if (known == session.lists.byPath.end()) return false;
  ToBeSentList& image = known->second;
  if (!image.loaded || !image.canonical) return false;
  const std::string line = ToUpper(PacketLine(box));
  if (image.InsertionPoint(ctx, kPutPacket, KindOfLine(ctx, line))) return false;
  DirectorySearch search(ctx.host, listPath, kAttrNormal);
  FindEntry& entry = search.Entry();
  const int status = search.Status();
  return status == 0 && static_cast<int64_t>(entry.size) == image.size;
}

}  // namespace

std::string PacketLine(const std::string& box) {
  return "^" + ToUpper(BoxPacketPath(box));
}

int PutInTobesent(RunContext& ctx, const std::string& box, const std::string& entry, int mode,
                  int64_t* lineIndex, NodeSession& session) {
  Host& host = ctx.host;
  if (lineIndex != nullptr) *lineIndex = -1;
  LogDebug(ctx, "Put file " + entry + "in tobesent\r\n");
  const std::string listPath = ListPath(box);
  if (mode == kPutPacket && session.keeps && PacketLineStands(ctx, box, listPath, session))
    return 0;
  const std::string newLine = mode == kPutPacket ? PacketLine(box) : entry;
  const std::string wanted = ToUpper(newLine);
  if (session.keeps) {
    // The list held open since the last line serves while its path still names it.
    OpenFile& held = session.listFiles.try_emplace(listPath, host, -1).first->second;
    ToBeSentList& image = session.lists.byPath[listPath];
    for (int tries = 0;; ++tries) {
      int64_t size = held.IsOpen() ? host.SizeWhileNamed(held.handle(), listPath) : -1;
      if (size < 0) {
        held = OpenFile(host, listPath, OpenMode::kReadAppendCreate);
        if (!held.IsOpen()) return ListNotOpened(ctx, box);
        size = host.Seek(held.handle(), 0, SeekFrom::kEnd);
      }
      bool appended = false;
      const int result =
          PutThroughImage(ctx, listPath, held, size, image, mode, wanted, lineIndex, appended);
      if (result != 0 || !appended || tries == 2) return result;
      // A new list the mailer put under the name meanwhile lacks the line appended to the
      // old one: it goes into the list that stands now, unless that one holds it.
      if (host.SizeWhileNamed(held.handle(), listPath) >= 0 || host.LastError() != 0) return 0;
      held.Close();
      image.Forget();
    }
  }
  OpenFile list(host, listPath, OpenMode::kReadAppendCreate);
  if (!list.IsOpen()) return ListNotOpened(ctx, box);
  ToBeSentList known;
  bool held = false;
  const bool read = ReadToBeSentLines(ctx, list.handle(), [&](const ToBeSentLine& line) {
    held = held || (mode != kPutPacket && line.text == wanted);
    known.lines.push_back(line.text);
    return true;
  });
  const int readError = read ? 0 : host.LastError();
  list.Close();
  if (!read) {
    LogListError(ctx, 1, readError);
    return -1;
  }
  // A line listed twice makes the mailer send the file twice: what is listed stays listed.
  if (held) return 0;

  const std::vector<std::string>& lines = known.lines;
  ListOrder order;
  order.size = lines.size();
  order.isPacketLine = [&](size_t i) {
    return lines[i].find(BoxPacketMark()) != std::string::npos;
  };
  order.isArcmail = [&](size_t i) { return IsArcmail(ctx, lines[i]); };
  order.newIsArcmail = [&] { return IsArcmail(ctx, newLine); };
  const ToBeSentList::Written written = known.Rewrite(
      ctx, listPath, [&] { return InsertionPoint(ctx, order, mode); }, newLine);
  if (written.error != 0) {
    LogListError(ctx, 2, written.error);
    return -1;
  }
  if (lineIndex != nullptr && written.at) *lineIndex = static_cast<int64_t>(*written.at);
  return 0;
}

int TakeBackFromTobesent(RunContext& ctx, const std::string& box, int64_t lineIndex,
                         const std::string& line, NodeSession& session) {
  const std::string listPath = ListPath(box);
  if (session.keeps) {
    session.lists.byPath.erase(listPath);
    session.listFiles.erase(listPath);
  }
  const std::string wanted = ToUpper(line);
  int64_t index = 0;
  ListCut cut;
  cut.keep = [&](const ToBeSentLine& item) -> std::optional<std::string> {
    if (index++ == lineIndex && item.text == wanted) return std::nullopt;
    return item.text;
  };
  cut.leaveWhenWhole = true;
  cut.deleteWhenEmpty = false;
  return CutList(ctx, listPath, cut) == ListCutResult::kDone ? 0 : -1;
}

int PutInTobesent(RunContext& ctx, const std::string& box, const std::string& entry, int mode,
                  int64_t* lineIndex) {
  NodeSession none = NoSession();
  return PutInTobesent(ctx, box, entry, mode, lineIndex, none);
}

int TakeBackFromTobesent(RunContext& ctx, const std::string& box, int64_t lineIndex,
                         const std::string& line) {
  NodeSession none = NoSession();
  return TakeBackFromTobesent(ctx, box, lineIndex, line, none);
}

}  // namespace zelt
