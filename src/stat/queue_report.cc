/*
 * Joins the attach bases of each node with its tobesent lists and prints the result as a table or
 * as JSON. ReadQueues gathers the addresses, has ReadNodeQueue read the normal and hold side of
 * each, and sorts the queues; ReportQueues filters them by age and either hands them to
 * QueueDocument or writes the lines itself. The listed flag of an attach stands for waiting:
 * counts, bytes and the oldest day are worked out from it on demand.
 */
#include "stat/queue_report.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "config/node_table.h"
#include "config/settings.h"
#include "fido/attach_record.h"
#include "fido/day_number.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/file_ops.h"
#include "store/node_paths.h"
#include "store/station_online.h"
#include "store/tobesent_list.h"

namespace zelt {

namespace {

// Orders addresses for the set of nodes.
struct AddressLess {
  bool operator()(const FidoAddress& a, const FidoAddress& b) const {
    return std::tie(a.zone, a.net, a.node, a.point) < std::tie(b.zone, b.net, b.node, b.point);
  }
};

// The live records of a base with their list; gives the entries of the list that the base
// does not record.
std::set<std::string> AddBox(RunContext& ctx, NodeQueue& queue, bool hold, const BoxPaths& box) {
  // A list that cannot be read names nothing here: the report only looks.
  const std::set<std::string> onList = ToBeSentList(ctx, box).Entries().entries;
  // Starts as the whole list and loses each line that a live record accounts for. Without a base
  // file to open it stays whole, and the caller adds every line undated.
  std::set<std::string> unrecorded = onList;
  OpenFile base(ctx.host, BaseFilePath(ctx, queue.address, hold), OpenMode::kReadOnly);
  if (base.IsOpen()) {
    AttachRecordReader reader(ctx, base.handle());
    AttachRecord record;
    int64_t offset = 0;
    while (reader.Next(record, offset)) {
      if (!record.Live()) continue;
      QueuedAttach a;
      a.entry = record.Entry();
      a.arcmail = record.kind == 1;
      a.hold = hold;
      a.date = record.attachDate;
      // A live record whose entry is off the list is kept with listed false: it shows among the
      // attaches but no longer counts as waiting.
      a.listed = onList.count(a.entry) != 0;
      a.size = EntryFileSize(ctx, a.entry);
      unrecorded.erase(a.entry);
      queue.attaches.push_back(std::move(a));
    }
  }
  return unrecorded;
}

// Lines of other programs, or of a base that was lost, wait as well.
void AddUnrecorded(RunContext& ctx, NodeQueue& queue, bool hold,
                   const std::set<std::string>& unrecorded) {
  // No record gives these a date or a kind: date stays 0 and arcmail false, even when the line
  // names a bundle.
  for (const std::string& entry : unrecorded) {
    QueuedAttach a;
    a.entry = entry;
    a.hold = hold;
    a.listed = true;
    a.size = EntryFileSize(ctx, entry);
    queue.attaches.push_back(std::move(a));
  }
}

// The nodes that have a base file under BASE, a box under FILEBOXES, or a directory of their own.
std::set<FidoAddress, AddressLess> KnownNodes(RunContext& ctx) {
  std::set<FidoAddress, AddressLess> nodes;
  for (const auto& [pattern, attributes] :
       {std::pair{ctx.settings.BASE + "*.*", kAttrNormal},
        std::pair{ctx.settings.FILEBOXES + "*.*", kAttrDirectory}}) {
    for (DirectorySearch found(ctx.host, pattern, attributes); found.Status() == 0; found.Next()) {
      if (const auto box = ParseBoxFileName(found.Entry().name)) nodes.insert(box->address);
    }
  }
  // A directory of a node's own need not lie under FILEBOXES, where the search above would find
  // it. A node met in several places is still one entry of the set.
  for (const NodeParams& row : ctx.settings.NODE.rows) {
    if (row.address.zone != 0 && !row.nodeDirectory.empty()) nodes.insert(row.address);
  }
  return nodes;
}

std::string IsoDate(int32_t day) {
  const CalendarDate date = DayNumberToDate(day);
  return StringPrintf("%04d-%02d-%02d", date.year, date.month, date.day);
}

std::string ShownDate(int32_t day) {
  const CalendarDate date = DayNumberToDate(day);
  return FormatDate(date.day, date.month, date.year);
}

// A JSON string; bytes past ASCII are taken as Latin-1, so the document is always UTF-8.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += StringPrintf("\\u%04x", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

int32_t NodeQueue::Waiting() const {
  return static_cast<int32_t>(std::count_if(attaches.begin(), attaches.end(),
                                            [](const QueuedAttach& a) { return a.listed; }));
}

int64_t NodeQueue::WaitingBytes() const {
  int64_t bytes = 0;
  for (const QueuedAttach& a : attaches) {
    // A file that is gone has size -1, which would take a byte off the sum.
    if (a.listed && a.size > 0) bytes += a.size;
  }
  return bytes;
}

int32_t NodeQueue::Oldest() const {
  int32_t oldest = 0;
  for (const QueuedAttach& a : attaches) {
    // 0 means no date on both sides: undated attaches are skipped, and the first dated one
    // replaces the starting 0. With attaches waiting 10, 2 and 5 days the result is the day ten
    // days back.
    if (a.listed && a.date != 0 && (oldest == 0 || a.date < oldest)) oldest = a.date;
  }
  return oldest;
}

NodeQueue ReadNodeQueue(RunContext& ctx, const FidoAddress& address) {
  NodeQueue queue;
  queue.address = address;
  const BoxPaths normal = NodeBoxPaths(ctx, address, false);
  const BoxPaths hold = NodeBoxPaths(ctx, address, true);
  queue.box = normal.box;
  const std::set<std::string> normalUnrecorded = AddBox(ctx, queue, false, normal);
  if (ToUpper(normal.list) != ToUpper(hold.list)) {
    AddUnrecorded(ctx, queue, false, normalUnrecorded);
    AddUnrecorded(ctx, queue, true, AddBox(ctx, queue, true, hold));
  } else {
    // An own box's one list serves both bases: a line is unrecorded when neither records it.
    const std::set<std::string> holdUnrecorded = AddBox(ctx, queue, true, hold);
    // With A, H and X on the list, A in the normal base and H in the hold base, the first pass
    // leaves H and X and the second A and X, so only X is in both. Adding the rest of each pass by
    // itself would show A and H twice. The sets are sorted, as set_intersection requires.
    std::set<std::string> neither;
    std::set_intersection(normalUnrecorded.begin(), normalUnrecorded.end(), holdUnrecorded.begin(),
                          holdUnrecorded.end(), std::inserter(neither, neither.begin()));
    AddUnrecorded(ctx, queue, false, neither);
  }
  queue.online = StationFlagged(ctx, address);
  return queue;
}

std::vector<NodeQueue> ReadQueues(RunContext& ctx) {
  std::vector<NodeQueue> queues;
  for (const FidoAddress& address : KnownNodes(ctx)) {
    NodeQueue queue = ReadNodeQueue(ctx, address);
    // A node whose base has no live record and that has no list file is dropped here. A list file
    // keeps its node even when it names nothing; the row then shows 0 waiting.
    if (!queue.attaches.empty() || FileExists(ctx, NodeBoxPaths(ctx, address, false).list) ||
        FileExists(ctx, NodeBoxPaths(ctx, address, true).list)) {
      queues.push_back(std::move(queue));
    }
  }
  // The longest waiting first; nodes with nothing dated waiting after them.
  std::stable_sort(queues.begin(), queues.end(), [](const NodeQueue& a, const NodeQueue& b) {
    // An undated node sorts before no other, so two of them compare equal, as a strict weak order
    // demands, and stable_sort leaves them in address order.
    const int32_t x = a.Oldest(), y = b.Oldest();
    return x != 0 && (y == 0 || x < y);
  });
  return queues;
}

std::string QueueDocument(RunContext& ctx, const std::vector<NodeQueue>& nodes) {
  std::string doc = "{\"date\":" + JsonText(IsoDate(ctx.todayDay)) + ",\"nodes\":[";
  int64_t waiting = 0, bytes = 0;
  for (size_t n = 0; n < nodes.size(); ++n) {
    const NodeQueue& q = nodes[n];
    const int32_t oldest = q.Oldest();
    waiting += q.Waiting();
    bytes += q.WaitingBytes();
    doc += n == 0 ? "\n" : ",\n";
    doc += "{\"address\":" + JsonText(FormatAddress(q.address, q.address.point != 0)) +
           ",\"box\":" + JsonText(q.box) + ",\"online\":" + (q.online ? "true" : "false") +
           ",\"waiting\":" + std::to_string(q.Waiting()) +
           ",\"bytes\":" + std::to_string(q.WaitingBytes()) +
           ",\"oldest\":" + (oldest != 0 ? JsonText(IsoDate(oldest)) : "null") +
           ",\"days\":" + (oldest != 0 ? std::to_string(ctx.todayDay - oldest) : "null") +
           ",\"attaches\":[";
    for (size_t i = 0; i < q.attaches.size(); ++i) {
      const QueuedAttach& a = q.attaches[i];
      // The std::string in the middle is needed, as two plain literals cannot be joined with +. A
      // missing file gets size null, which tells it from one of 0 bytes.
      doc += (i == 0 ? "" : ",") + std::string("{\"entry\":") + JsonText(a.entry) +
             ",\"kind\":" + (a.arcmail ? "\"arcmail\"" : "\"file\"") +
             ",\"hold\":" + (a.hold ? "true" : "false") +
             ",\"date\":" + (a.date != 0 ? JsonText(IsoDate(a.date)) : "null") +
             ",\"size\":" + (a.size >= 0 ? std::to_string(a.size) : "null") +
             ",\"listed\":" + (a.listed ? "true" : "false") + "}";
    }
    doc += "]}";
  }
  doc += "\n],\"total\":{\"nodes\":" + std::to_string(nodes.size()) +
         ",\"waiting\":" + std::to_string(waiting) + ",\"bytes\":" + std::to_string(bytes) + "}}\n";
  return doc;
}

bool ReportQueues(RunContext& ctx, std::optional<int> days, bool json) {
  std::vector<NodeQueue> queues = ReadQueues(ctx);
  if (days) {
    std::erase_if(queues, [&](const NodeQueue& q) {
      // A node at exactly the limit goes as well: with days 3, one waiting 3 days is dropped and
      // one waiting 4 stays. The filter runs before either output, so the totals and the returned
      // value cover only the nodes left.
      return q.Oldest() == 0 || ctx.todayDay - q.Oldest() <= *days;
    });
  }
  if (json) {
    ctx.host.Document(QueueDocument(ctx, queues));
    return !queues.empty();
  }
  // These lines reach the log only under FULLLOG; the total at the end is logged whatever that
  // setting is.
  auto line = [&ctx](const std::string& text) {
    ctx.host.Console(text + "\n");
    if (ctx.settings.FULLLOG) LogLine(ctx, text + "\r\n");
  };
  line("Node                      Waiting       Size  Oldest        Days");
  int64_t waiting = 0, bytes = 0;
  for (const NodeQueue& q : queues) {
    const int32_t oldest = q.Oldest();
    waiting += q.Waiting();
    bytes += q.WaitingBytes();
    // The widths match the heading above, so the two change together. The strings behind c_str()
    // are temporaries that live until the call of line ends.
    line(StringPrintf("%-24s %8d %10s  %-12s %5s%s",
                      FormatAddress(q.address, q.address.point != 0).c_str(), q.Waiting(),
                      SizeText(q.WaitingBytes(), false).c_str(),
                      oldest != 0 ? ShownDate(oldest).c_str() : "-",
                      oldest != 0 ? std::to_string(ctx.todayDay - oldest).c_str() : "-",
                      q.online ? "  online" : ""));
  }
  const std::string total =
      StringPrintf("Total: %zu nodes, %lld attaches waiting, %s", queues.size(),
                   static_cast<long long>(waiting), SizeText(bytes, false).c_str());
  ctx.host.Console(total + "\n");
  LogLine(ctx, total + "\r\n");
  return !queues.empty();
}

}  // namespace zelt
