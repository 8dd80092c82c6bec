#include "kill/kill_old_messages.h"

#include <string>

#include "fido/day_number.h"
#include "fido/file_names.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "kill/keep_time.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/file_ops.h"
#include "store/node_paths.h"
#include "store/packet_file.h"

namespace zelt {

namespace {

constexpr size_t kWriteBlock = 16384;

// The new packet, written in large blocks; the first failure sticks.
class ScratchWriter {
 public:
  ScratchWriter(Host& host, int handle) : host_(host), handle_(handle) {}

  // Data below one block stays in memory, and nothing writes it on destruction, so the caller must
  // end with Flush.
  void Add(const void* data, size_t size) {
    pending_.append(static_cast<const char*>(data), size);
    if (pending_.size() >= kWriteBlock) Flush();
  }
  bool Flush() {
    if (!failed_ && !pending_.empty()) {
      const int32_t size = static_cast<int32_t>(pending_.size());
      // A short write counts as a failure. From then on data is discarded and Flush keeps
      // returning false, so one check at the end is enough.
      failed_ = host_.Write(handle_, pending_.data(), size) != size;
    }
    pending_.clear();
    return !failed_;
  }

 private:
  Host& host_;
  int handle_;
  std::string pending_;
  bool failed_ = false;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string ScratchPath(RunContext& ctx) {
  return BoxPacketScratchPath(ctx.settings.TMP);
}

}  // namespace

// Checks the form "09 Jan 24", with a blank allowed as first digit; whatever follows the year is
// ignored. The length test comes first because index 8 is read.
bool IsMessageDate(const std::string& dateTime) {
  if (dateTime.size() < 9) return false;
  if (!(IsDigit(dateTime[0]) || dateTime[0] == ' ') || !IsDigit(dateTime[1])) return false;
  if (dateTime[2] != ' ' || dateTime[6] != ' ' || !IsDigit(dateTime[7]) || !IsDigit(dateTime[8])) {
    return false;
  }
  const int day = ReadDecimal16(dateTime.substr(0, 2));
  if (day < 1 || day > 31) return false;
  const std::string month = dateTime.substr(3, 3);
  for (int m = 1; m <= 12; ++m) {
    if (month == MonthName(m)) return true;
  }
  return false;
}

OldMessagesPlan PlanOldMessages(RunContext& ctx, const std::string& packetPath, int16_t keepDays) {
  OldMessagesPlan plan;
  Host& host = ctx.host;
  OpenFile packet(host, packetPath, OpenMode::kReadWrite);
  if (!packet.IsOpen()) return plan;
  const std::string scratchPath = ScratchPath(ctx);
  host.Delete(scratchPath);
  OpenFile scratch(host, scratchPath, OpenMode::kCreateExclusive);
  if (!scratch.IsOpen()) {
    packet.Close();
    return plan;
  }

  ScratchWriter out(host, scratch.handle());
  // The header's place is kept; its bytes are known once the walk has read them.
  out.Add(std::string(kPacketHeaderSize, '\0').data(), kPacketHeaderSize);
  int32_t oldKilled = 0;
  bool kept = false;
  const PacketWalk walk =
      WalkPacket(host, packet.handle(), [&](const PackedHeader& fields, const std::string& bytes) {
        // A date that cannot be read gives no age: the message is not ours to drop.
        const bool dated = IsMessageDate(fields.dateTime);
        const int32_t day = dated ? MessageDayNumber(fields.dateTime) : 0;
        const bool old = dated && IsOld(ctx.todayDay, day, keepDays);
        if (dated && IsAfterToday(ctx.todayDay, day)) plan.keptAfterToday = true;
        if (!old) {
          kept = true;
          out.Add(bytes.data(), bytes.size());
          return;
        }
        ++oldKilled;
      });
  out.Add("\0", 2);
  bool written = out.Flush();
  if (written && walk.wholeHeader) {
    written = host.Seek(scratch.handle(), 0, SeekFrom::kStart) == 0 &&
              host.Write(scratch.handle(), walk.header.data(), kPacketHeaderSize) ==
                  static_cast<int32_t>(kPacketHeaderSize);
  }
  const bool sound = walk.endMarker && !walk.cut;
  const bool unchanged = kept && oldKilled == 0 && sound;
  // A new version that goes in place of the packet is on disk before its rename: a power
  // cut must not leave an empty packet where the letters were.
  if (written && walk.wholeHeader && !walk.readFailed && kept && !unchanged) {
    written = SyncFile(ctx, scratch.handle()) == 0;
  }
  scratch.Close();
  packet.Close();

  // Not a packet, unreadable, or nothing to change: the packet stays as it is.
  if (!walk.wholeHeader || walk.readFailed || !written || unchanged) {
    host.Delete(scratchPath);
    return plan;
  }
  if (oldKilled > 0) {
    const PacketHeader h = DecodePacketHeader(walk.header.data());
    plan.destination = StringPrintf("%d:%d/%d.%d", h.qDestZone, h.destNet, h.destNode, h.destPoint);
  }
  plan.oldKilled = oldKilled;
  plan.cut = !sound;
  if (!kept) {
    host.Delete(scratchPath);
    plan.outcome = OldMessagesPlan::kDelete;
  } else {
    plan.outcome = OldMessagesPlan::kReplace;
  }
  return plan;
}

void ApplyOldMessages(RunContext& ctx, const std::string& packetPath, const OldMessagesPlan& plan) {
  LogDebug(ctx, "Killing old messages\r\n ");
  Host& host = ctx.host;
  if (plan.oldKilled > 0 && ctx.settings.FULLLOG) {
    LogLine(ctx, "Delete old messages to " + plan.destination + "\r\n");
  }
  // The old letters count as gone once the packet's new name stands on disk, in TMP too for
  // a packet renamed from there.
  if (plan.outcome == OldMessagesPlan::kDelete) {
    if (host.Delete(packetPath) != 0) return;
    SyncDirectory(ctx, DirectoryPart(packetPath));
    ctx.counters.messagesOldKilled += plan.oldKilled;
    return;
  }
  if (plan.outcome != OldMessagesPlan::kReplace) return;
  if (!ReplacePacket(ctx, ScratchPath(ctx), packetPath)) return;
  SyncDirectory(ctx, DirectoryPart(packetPath));
  SyncDirectory(ctx, ctx.settings.TMP);
  ctx.counters.messagesOldKilled += plan.oldKilled;
  if (plan.cut) LogLine(ctx, "Box packet " + packetPath + " was cut off: its end mended\r\n");
}

}  // namespace zelt
