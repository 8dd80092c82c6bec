/*
 * Drops old messages from a packet by copying what stays into a scratch file and moving that file
 * over the packet. PlanOldMessages streams the packet through PacketSource into ScratchWriter,
 * judges each message by its date and returns an outcome; ApplyOldMessages carries it out, logs
 * and counts. Both use the same scratch path in TMP, so a kReplace plan has to be applied before
 * another plan is made. The packet itself is changed only in the apply step.
 */
#include "maint/kill_old_messages.h"

#include <array>
#include <cstring>
#include <vector>

#include "fido/day_number.h"
#include "fido/file_ops.h"
#include "fido/text.h"
#include "maint/keep_time.h"
#include "platform/host.h"
#include "run/log.h"
#include "run/run_context.h"
#include "scan/packet.h"

namespace zelt {

namespace {

// Also the name the new packet ends up with: ApplyOldMessages gives FMOVE just the packet's
// directory, so packetPath must end in this same name for the move to land on it.
constexpr const char* kScratchName = "58zelt58.pkt";
constexpr size_t kWriteBlock = 16384;
constexpr int kPackedTexts = 4;  // addressee, sender, subject, text

// The new packet, written in large blocks; the first failure sticks.
class ScratchWriter {
 public:
  ScratchWriter(Host& host, int handle) : host_(host), handle_(handle) {}

  // Callers need not check each call: a failed write is remembered, and the last Flush reports it.
  void Add(const void* data, size_t size) {
    pending_.append(static_cast<const char*>(data), size);
    if (pending_.size() >= kWriteBlock) Flush();
  }
  bool Flush() {
    if (!failed_ && !pending_.empty()) {
      const int32_t size = static_cast<int32_t>(pending_.size());
      // A short count is a failure just like an error code.
      failed_ = host_.Write(handle_, pending_.data(), size) != size;
    }
    // Emptied after a failure too, so that the rest of a large packet does not pile up in memory.
    pending_.clear();
    return !failed_;
  }

 private:
  Host& host_;
  int handle_;
  std::string pending_;
  bool failed_ = false;
};

// The old packet, read in blocks; texts may be of any length.
class PacketSource {
 public:
  PacketSource(Host& host, int handle) : host_(host), handle_(handle), block_(kPacketBlockSize) {}

  // Fills out with up to count bytes; fewer only at the end of the file or on an error.
  size_t Take(uint8_t* out, size_t count) {
    size_t taken = 0;
    // A header may straddle two blocks: with 10 bytes held and 34 wanted, this takes 10, refills
    // and takes the other 24.
    while (taken < count && Fill()) {
      const size_t part = std::min(count - taken, held_ - at_);
      std::memcpy(out + taken, block_.data() + at_, part);
      at_ += part;
      taken += part;
    }
    return taken;
  }

  // Hands the bytes of one text and its NUL to sink (drops them without one); false when
  // the file ends first.
  bool Text(ScratchWriter* sink) {
    while (Fill()) {
      const char* start = block_.data() + at_;
      const size_t left = held_ - at_;
      const auto* nul = static_cast<const char*>(std::memchr(start, 0, left));
      // The NUL belongs to the text, so "big" gives a part of 4. With no NUL in the block, the
      // rest of it is handed on and the search continues in the next one.
      const size_t part = nul != nullptr ? static_cast<size_t>(nul - start) + 1 : left;
      if (sink != nullptr) sink->Add(start, part);
      at_ += part;
      if (nul != nullptr) return true;
    }
    return false;
  }

  bool failed() const { return failed_; }

 private:
  bool Fill() {
    if (at_ < held_) return true;
    // After a read that gave 0 or less no other is tried, so a later call cannot clear failed_.
    if (ended_) return false;
    const int32_t got = host_.Read(handle_, block_.data(), static_cast<int32_t>(block_.size()));
    at_ = 0;
    held_ = got > 0 ? static_cast<size_t>(got) : 0;
    if (got <= 0) {
      ended_ = true;
      failed_ = got < 0;
    }
    return held_ > 0;
  }

  Host& host_;
  int handle_;
  std::vector<char> block_;
  size_t at_ = 0;
  size_t held_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string ScratchPath(RunContext& ctx) {
  return WithBackslash(ctx.settings.TMP) + kScratchName;
}

}  // namespace

bool IsMessageDate(const std::string& dateTime) {
  if (dateTime.size() < 9) return false;
  if (!(IsDigit(dateTime[0]) || dateTime[0] == ' ') || !IsDigit(dateTime[1])) return false;
  if (dateTime[2] != ' ' || dateTime[6] != ' ' || !IsDigit(dateTime[7]) || !IsDigit(dateTime[8])) {
    return false;
  }
  // The day is checked against 1 to 31 and not against the month's length: "31 Nov 99" passes.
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
  const int packet = host.Open(packetPath, OpenMode::kReadWrite);
  if (packet < 0) return plan;
  const std::string scratchPath = ScratchPath(ctx);
  // A scratch file left from before would make the exclusive create fail.
  host.Delete(scratchPath);
  const int scratch = host.Open(scratchPath, OpenMode::kCreateExclusive);
  if (scratch < 0) {
    host.Close(packet);
    return plan;
  }

  PacketSource in(host, packet);
  ScratchWriter out(host, scratch);
  std::array<uint8_t, kPacketHeaderSize> header{};
  const size_t headerSize = in.Take(header.data(), header.size());
  const bool wholePacket = headerSize == kPacketHeaderSize;
  out.Add(header.data(), headerSize);

  int32_t oldKilled = 0;
  bool kept = false;
  bool cut = false;
  bool endMarker = false;
  while (wholePacket) {
    std::array<uint8_t, kPackedHeaderSize> packed{};
    const size_t got = in.Take(packed.data(), packed.size());
    // The end marker is tested before the header's length, because the two zero bytes may be the
    // last of the file and too few for a header. Bytes after the marker are not copied.
    if (got >= 2 && packed[0] == 0 && packed[1] == 0) {
      endMarker = true;
      break;
    }
    if (got < kPackedHeaderSize) {
      // No bytes at all means that the file ended between two messages, just without its marker.
      cut = got > 0;
      break;
    }
    const PackedHeader fields = DecodePackedHeader(packed.data());
    // A date that cannot be read gives no age: the message is not ours to drop.
    const bool old = IsMessageDate(fields.dateTime) &&
                     IsOld(ctx.todayDay, MessageDayNumber(fields.dateTime), keepDays);
    if (old) {
      // The address comes from the packet header, so it is worked out once, at the first old
      // message.
      if (oldKilled == 0) {
        const PacketHeader h = DecodePacketHeader(header.data());
        plan.destination =
            StringPrintf("%d:%d/%d.%d", h.qDestZone, h.destNet, h.destNode, h.destPoint);
      }
      ++oldKilled;
      // The texts carry no stored length, so even dropped ones must be read through to reach the
      // next header.
      for (int i = 0; i < kPackedTexts && !cut; ++i) cut = !in.Text(nullptr);
    } else {
      kept = true;
      out.Add(packed.data(), packed.size());
      for (int i = 0; i < kPackedTexts; ++i) {
        if (cut) {
          out.Add("", 1);
        } else if (!in.Text(&out)) {
          // What the packet still held of this message goes on, its texts closed.
          cut = true;
          out.Add("", 1);
        }
      }
    }
    if (cut) break;
  }
  // The literal holds its written zero and the terminating one, which makes the two marker bytes.
  out.Add("\0", 2);
  const bool written = out.Flush();
  // Text returns false on a read error as well as at the end of the file, so this check is what
  // keeps a packet that could not be read from being replaced.
  const bool readFailed = in.failed();
  host.Close(scratch);
  host.Close(packet);

  // Not a packet, unreadable, or nothing to change: the packet stays as it is.
  if (!wholePacket || readFailed || !written || (kept && oldKilled == 0 && !cut && endMarker)) {
    host.Delete(scratchPath);
    return plan;
  }
  plan.oldKilled = oldKilled;
  plan.cut = cut;
  // Also true for a packet that held no message at all: it is deleted with a count of 0.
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
  if (plan.outcome == OldMessagesPlan::kDelete) {
    // Counted only if the packet is really gone.
    if (host.Delete(packetPath) == 0) ctx.counters.messagesOldKilled += plan.oldKilled;
    return;
  }
  if (plan.outcome != OldMessagesPlan::kReplace) return;
  const std::string scratchPath = ScratchPath(ctx);
  const int16_t moved = FMOVE(ctx, scratchPath, DirectoryPart(packetPath));
  // An erase failure comes after the copy stood in place.
  const bool inPlace = moved == kFileDone || (moved <= -kEraseFailure && moved > -kMoveFailure);
  if (!inPlace) {
    host.Delete(scratchPath);
    return;
  }
  // The new packet is in the box but the move could not erase its source, so the deletion is tried
  // once more.
  if (moved != kFileDone) host.Delete(scratchPath);
  ctx.counters.messagesOldKilled += plan.oldKilled;
  if (plan.cut) LogLine(ctx, "Box packet " + packetPath + " was cut off: its end mended\r\n");
}

void KillOldMessages(RunContext& ctx, const std::string& packetPath, int16_t keepDays) {
  ApplyOldMessages(ctx, packetPath, PlanOldMessages(ctx, packetPath, keepDays));
}

}  // namespace zelt
