#include "robot/netmail_writer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "fido/day_number.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/directory_search.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/flush.h"
#include "run/run_context.h"
#include "store/packet_file.h"

namespace zelt {

namespace {

constexpr int16_t kHighestNumber = 32767;
// 1.msg is the high-water mark of the tossers that keep one: never exported, maybe rewritten.
constexpr int16_t kLowestNumber = 2;
constexpr size_t kCopyBlock = 2048;
constexpr char kKludgeMark = 0x01;

// What one walk of the directory learnt: the highest number (or the tosser's high-water mark
// when that is higher) and every positive number in use; error when the mark could not be read.
struct MessageNumbers {
  int16_t highest = 0;
  std::vector<bool> taken = std::vector<bool>(static_cast<size_t>(kHighestNumber) + 1);
  int error = 0;
};

// The high-water mark a tosser keeps in the reply-to field of 1.msg: the number of the last
// message it exported; it exports only messages above it. 0 without a 1.msg or with one too
// short to hold a header; the host's error when 1.msg is there but cannot be read.
int ReadHighWaterMark(Host& host, const std::string& directory, int16_t& mark) {
  mark = 0;
  OpenFile file(host, WithBackslash(directory) + MessageFileName(1), OpenMode::kReadShared);
  if (!file.IsOpen()) {
    const int error = host.LastError();
    const bool none = dos_error::IsMissingFile(error) || error == dos_error::kPathNotFound;
    return none ? 0 : HostErrorNumber(host);
  }
  BlockReader in(host, file.handle(), kMsgHeaderSize);
  const std::string_view header = in.NextFullBlock();
  if (in.failed()) {
    const int error = HostErrorNumber(host);
    file.Close();
    return error;
  }
  file.Close();
  if (header.size() == kMsgHeaderSize) {
    const uint16_t replyTo =
        DecodeMsgHeader(reinterpret_cast<const uint8_t*>(header.data())).replyTo;
    mark = replyTo > static_cast<uint16_t>(kHighestNumber) ? kHighestNumber
                                                           : static_cast<int16_t>(replyTo);
  }
  return 0;
}

MessageNumbers WalkMessageNumbers(RunContext& ctx, const std::string& directory) {
  MessageNumbers numbers;
  Host& host = ctx.host;
  DirectorySearch search(host, MessageMask(directory), kAttrNormal);
  FindEntry& found = search.Entry();
  int status = search.Status();
  while (status == 0) {
    if ((found.attribute & kAttrDirectory) == 0) {
      const int16_t number = ReadDecimal16(found.name.substr(0, found.name.find('.')));
      if (number > numbers.highest) numbers.highest = number;
      if (number > 0) numbers.taken[static_cast<size_t>(number)] = true;
    }
    status = search.Next();
  }
  int16_t mark = 0;
  numbers.error = ReadHighWaterMark(host, directory, mark);
  numbers.highest = std::max(numbers.highest, mark);
  return numbers;
}

// The first free number after `after`; past 32767 the search goes on from 2, since the next
// number in 16 bits would be negative. 0 when no number is free.
int16_t FreeNumberAfter(const MessageNumbers& numbers, int16_t after) {
  int number = after;
  for (int tries = kLowestNumber; tries <= kHighestNumber; ++tries) {
    number = number >= kHighestNumber ? kLowestNumber : std::max(number + 1, int{kLowestNumber});
    if (!numbers.taken[static_cast<size_t>(number)]) return static_cast<int16_t>(number);
  }
  return 0;
}

int16_t FirstFreeNumber(const MessageNumbers& numbers) {
  if (numbers.highest < kLowestNumber) return kLowestNumber;
  if (numbers.highest < kHighestNumber) return static_cast<int16_t>(numbers.highest + 1);
  return FreeNumberAfter(numbers, kHighestNumber);
}

bool WriteAll(Host& host, int handle, const void* data, size_t size) {
  return host.Write(handle, data, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
}

bool WriteText(Host& host, int handle, const std::string& text) {
  return WriteAll(host, handle, text.data(), text.size());
}

// One kludge line. The mark is a character of its own: in a literal, the escape of 0x01
// would swallow a hex digit that follows it, the F of FMPT.
std::string Kludge(const std::string& line) {
  return std::string(1, kKludgeMark) + line + "\r";
}

// Everything after the header: the kludge lines and the body, up to and with the final NUL.
bool WriteMessageText(RunContext& ctx, int message, int body,
                      const std::array<uint8_t, kMsgHeaderSize>& header, const FidoAddress& orig,
                      const FidoAddress& dest, const std::string& replyTo) {
  Host& host = ctx.host;
  std::string kludges = AddressKludges(orig, dest);
  kludges += MsgidKludge(orig, Crc32(header.data(), header.size()));
  if (!replyTo.empty()) kludges += Kludge("REPLY: " + replyTo);
  kludges += Kludge(std::string("PID: ZELT ") + kVersion + " for " + PlatformWord(ctx.flavour));
  if (!WriteAll(host, message, header.data(), header.size())) return false;
  if (!WriteText(host, message, kludges)) return false;

  BlockReader in(host, body, kCopyBlock);
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    if (!WriteAll(host, message, block.data(), block.size())) return false;
  }
  if (in.failed()) return false;
  const char end = '\0';
  return WriteAll(host, message, &end, 1);
}

}  // namespace

int WriteNetmail(RunContext& ctx, const std::string& fromName, const std::string& toName,
                 const std::string& subject, const FidoAddress& orig, const FidoAddress& dest,
                 const std::string& directory, const std::string& bodyPath, BodyFile after,
                 const std::string& replyTo) {
  // One left by a stopped run is no one's.
  ctx.host.Delete(ReplyScratchPath(directory));
  if (const int error = PrepareNetmail(ctx, fromName, toName, subject, orig, dest, directory,
                                       bodyPath, after, replyTo);
      error != 0) {
    return error;
  }
  const int error = PublishNetmail(ctx, directory);
  if (error != 0) ctx.host.Delete(ReplyScratchPath(directory));
  return error;
}

int PrepareNetmail(RunContext& ctx, const std::string& fromName, const std::string& toName,
                   const std::string& subject, const FidoAddress& orig, const FidoAddress& dest,
                   const std::string& directory, const std::string& bodyPath, BodyFile after,
                   const std::string& replyTo) {
  Host& host = ctx.host;
  // The body comes first: without it no empty message is left behind.
  OpenFile body(host, bodyPath, OpenMode::kReadWriteCreate);
  if (!body.IsOpen()) return HostErrorNumber(host);

  MsgHeader header;
  header.fromUserName = fromName.substr(0, kNetmailNameLength);
  header.toUserName = toName.substr(0, kNetmailNameLength);
  header.subject = ToUpper(subject.substr(0, kNetmailSubjectLength));
  header.dateTime = MessageDateTimeText(host.Today(), host.Now());
  header.destZone = dest.zone;
  header.destNet = dest.net;
  header.destNode = dest.node;
  header.destPoint = dest.point;
  header.origZone = orig.zone;
  header.origNet = orig.net;
  header.origNode = orig.node;
  header.origPoint = orig.point;
  header.attribute = kAttrPrivate | kAttrKillSent | kAttrLocal;
  const std::array<uint8_t, kMsgHeaderSize> raw = EncodeMsgHeader(header);

  // The message is made whole under a name no tosser reads, so a stop never leaves a cut one
  // where it would be sent.
  const std::string scratch = ReplyScratchPath(directory);
  OpenFile message(host, scratch, OpenMode::kCreateExclusive);
  if (!message.IsOpen()) {
    const int error = HostErrorNumber(host);
    body.Close();
    return error;
  }
  bool written = WriteMessageText(ctx, message.handle(), body.handle(), raw, orig, dest, replyTo);
  int error = written ? 0 : HostErrorNumber(host);
  // On disk before the body goes and before it is published under its number.
  if (written && (error = SyncFile(ctx, message.handle())) != 0) written = false;
  if (message.Close() != 0 && written) {
    written = false;
    error = HostErrorNumber(host);
  }
  body.Close();
  // Gone before the message is published, so no stop leaves it behind a published message.
  if (written && after == BodyFile::kDelete && host.Delete(bodyPath) != 0) {
    written = false;
    error = HostErrorNumber(host);
  }
  if (!written) host.Delete(scratch);
  return written ? 0 : error;
}

int PublishNetmail(RunContext& ctx, const std::string& directory, int16_t above) {
  Host& host = ctx.host;
  const std::string scratch = ReplyScratchPath(directory);
  // Another program may take a number between the walk and the move; the move never
  // replaces, so the next free number is tried.
  MessageNumbers numbers = WalkMessageNumbers(ctx, directory);
  // A number at or below an unread mark would lie in NETMAIL unexported for good.
  if (numbers.error != 0) return numbers.error;
  numbers.highest = std::max(numbers.highest, above);
  int16_t number = FirstFreeNumber(numbers);
  int error = dos_error::kFileExists;
  while (number != 0) {
    if (host.RenameNew(scratch, WithBackslash(directory) + MessageFileName(number)) == 0) {
      return 0;
    }
    error = HostErrorNumber(host);
    if (error != dos_error::kFileExists) break;
    numbers.taken[static_cast<size_t>(number)] = true;
    number = FreeNumberAfter(numbers, number);
  }
  return error;
}

}  // namespace zelt
