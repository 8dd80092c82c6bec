#include "robot/robot.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/delete.h"
#include "commands/view.h"
#include "config/config_file.h"
#include "config/node_table.h"
#include "config/settings.h"
#include "fido/file_names.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "platform/block_reader.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "robot/netmail_writer.h"
#include "run/flush.h"
#include "run/log.h"
#include "run/node_lookup.h"
#include "run/origin.h"
#include "run/run_context.h"
#include "store/attach_base.h"
#include "store/file_ops.h"
#include "store/message_file.h"
#include "store/packet_file.h"
#include "store/station_online.h"

namespace zelt {

namespace {

enum class Command { kKill, kView, kHelp };

struct CommandLine {
  Command command;
  std::string line;  // upper case
};

// Only the head of a line can hold a command; longer lines are kept to this much.
constexpr size_t kLineKept = kMsgWindowSize;

std::optional<Command> CommandOf(const std::string& line) {
  if (line.starts_with("%KILL")) return Command::kKill;
  if (line.starts_with("%VIEW")) return Command::kView;
  if (line.starts_with("%HELP")) return Command::kHelp;
  return std::nullopt;
}

// The request's MSGID as it stands (its first one), for the REPLY line of the answer.
void TakeMsgid(const std::string& line, std::string& msgid) {
  static constexpr std::string_view kTag = "\x01MSGID:";
  if (!msgid.empty() || !line.starts_with(kTag)) return;
  const size_t from = line.find_first_not_of(' ', kTag.size());
  if (from != std::string::npos) msgid = line.substr(from);
}

void TakeLine(std::string& line, std::vector<CommandLine>& commands, std::string& msgid) {
  TakeMsgid(line, msgid);
  ToUpperInPlace(line);
  if (!line.empty() && line[0] != '\x01') {
    if (const auto command = CommandOf(line)) commands.push_back({*command, line});
  }
  line.clear();
}

// The command lines of the whole text, from byte 190 to its NUL or the end of the file, and
// the request's MSGID (empty without one). 0, or the host's error when the text cannot be read
// to its end.
int ReadCommands(Host& host, int handle, std::vector<CommandLine>& commands, std::string& msgid) {
  if (host.Seek(handle, static_cast<int64_t>(kMsgHeaderSize), SeekFrom::kStart) < 0) {
    return HostErrorNumber(host);
  }
  BlockReader in(host, handle, kMsgWindowSize);
  std::string line;
  bool afterReturn = false;
  for (std::string_view block = in.NextBlock(); !block.empty(); block = in.NextBlock()) {
    for (const char c : block) {
      if (c == '\0') {
        TakeLine(line, commands, msgid);
        return 0;
      }
      // A line feed after a return is part of that line end, not the start of the next line.
      const bool lineFeedOfReturn = afterReturn && c == '\n';
      afterReturn = c == '\r';
      if (lineFeedOfReturn) continue;
      if (c == '\r') {
        TakeLine(line, commands, msgid);
      } else if (line.size() < kLineKept) {
        line += c;
      }
    }
  }
  if (in.failed()) return HostErrorNumber(host);
  TakeLine(line, commands, msgid);
  return 0;
}

// The mask of a kill line: what follows "%KILL" and one more character, blanks squeezed.
std::string KillMask(std::string line) {
  SqueezeBlanks(line);
  return line.size() > 6 ? line.substr(6) : std::string();
}

// One request runs no more distinct command lines than this.
constexpr size_t kMaxCommands = 20;

// Drops lines that repeat an earlier one and keeps the first kMaxCommands of the rest, so that
// one request cannot flood the node with work and reply text. True when lines were cut.
bool BoundCommands(std::vector<CommandLine>& commands) {
  std::vector<CommandLine> kept;
  std::vector<std::string> seen;
  bool cut = false;
  for (CommandLine& command : commands) {
    std::string key = command.line;
    SqueezeBlanks(key);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    if (kept.size() == kMaxCommands) {
      cut = true;
      break;
    }
    seen.push_back(std::move(key));
    kept.push_back(std::move(command));
  }
  commands = std::move(kept);
  return cut;
}

// A node with a password must send it as the request's subject: origins are easy to forge.
bool PasswordGiven(RunContext& ctx, const FidoAddress& requester, const std::string& subject) {
  const std::string& password = NodePassword(ctx, requester);
  if (password.empty()) return true;
  std::string given = ToUpper(subject);
  SqueezeBlanks(given);
  return given == ToUpper(password);
}

// The answer file opened at its end; negative, logged, when it cannot be created or its end
// cannot be found (a write at the wrong place would mix blocks).
OpenFile OpenAnswer(RunContext& ctx, const std::string& answerPath) {
  Host& host = ctx.host;
  OpenFile answer(host, answerPath, OpenMode::kReadWriteCreate);
  if (!answer.IsOpen()) {
    LogLine(ctx, StringPrintf("Can't create answer file! Code=%d\r\n", HostErrorNumber(host)));
    return answer;
  }
  if (host.Seek(answer.handle(), 0, SeekFrom::kEnd) < 0) {
    LogLine(ctx, StringPrintf("Can't write answer file! Code=%d\r\n", HostErrorNumber(host)));
    answer.Close();
    return answer;
  }
  ctx.cutWrites.erase(answer.handle());
  return answer;
}

// Closes the answer file; false, logged, when a write into it since OpenAnswer did not go
// whole or the close failed: a reply with a hole in it is not sent.
bool CloseAnswer(RunContext& ctx, OpenFile& answer) {
  Host& host = ctx.host;
  const auto cut = ctx.cutWrites.find(answer.handle());
  int error = cut != ctx.cutWrites.end() ? cut->second : 0;
  if (cut != ctx.cutWrites.end()) ctx.cutWrites.erase(cut);
  if (answer.Close() != 0 && error == 0) error = HostErrorNumber(host);
  if (error == 0) return true;
  LogLine(ctx, StringPrintf("Can't write answer file! Code=%d\r\n", error));
  return false;
}

// A line of the robot's own at the end of the answer file. False when it cannot be written.
bool AnswerNote(RunContext& ctx, const std::string& answerPath, const std::string& note) {
  OpenFile answer = OpenAnswer(ctx, answerPath);
  if (!answer.IsOpen()) return false;
  WriteToHandle(ctx, note, answer.handle());
  return CloseAnswer(ctx, answer);
}

// One command's block at the end of the answer file. False when it cannot be written whole.
bool AnswerCommand(RunContext& ctx, const std::string& answerPath, const CommandLine& command,
                   const FidoAddress& requester) {
  OpenFile answer = OpenAnswer(ctx, answerPath);
  if (!answer.IsOpen()) return false;
  switch (command.command) {
    case Command::kKill:
      WriteToHandle(ctx, ">ZELT found command %KILL.Processing....\r", answer.handle());
      // No mask matches nothing: the requester learns how to write one instead.
      if (const std::string mask = KillMask(command.line); mask.empty()) {
        WriteToHandle(ctx, ">ZELT: %KILL needs a file mask, for example %KILL *.TIC\r",
                      answer.handle());
      } else {
        DeleteAttaches(ctx, requester, answer.handle(), mask);
      }
      break;
    case Command::kView:
      WriteToHandle(ctx, ">ZELT found command %VIEW.Processing....\r", answer.handle());
      ViewAttaches(ctx, requester, answer.handle());
      break;
    case Command::kHelp:
      WriteToHandle(ctx, ">ZELT found command %HELP.\r", answer.handle());
      RobotHelp(ctx, answer.handle());
      break;
  }
  WriteToHandle(ctx, ">Done.\r\r\r", answer.handle());
  return CloseAnswer(ctx, answer);
}

// A refused delete or rename of a request (a tosser may be reading it) is tried once more
// after SHARE seconds; a name that stands in the way does not go by waiting. 0, or the
// host's error of the last try.
int RetriedOnce(RunContext& ctx, const std::function<int()>& step) {
  if (step() == 0) return 0;
  if (ctx.host.LastError() == dos_error::kFileExists) return dos_error::kFileExists;
  ctx.host.Wait(ctx.settings.SHARE);
  return step() == 0 ? 0 : HostErrorNumber(ctx.host);
}

void LogFlushFailure(RunContext& ctx, int error) {
  LogLine(ctx, StringPrintf("Can't flush %s! Code=%d\r\n", ctx.settings.NETMAIL.c_str(), error));
}

// The step that finishes an answered request: NETMAIL's names, the published reply and the
// request gone from its number, on disk; then the request let go. False, logged, when the
// flush failed: the request then waits where it is for the next scan to finish it.
bool LetAnsweredRequestGo(RunContext& ctx) {
  if (const int error = SyncDirectory(ctx, ctx.settings.NETMAIL); error != 0) {
    LogFlushFailure(ctx, error);
    return false;
  }
  ctx.host.Delete(AnsweredRequestPath(ctx.settings.NETMAIL));
  return true;
}

// A request without a reply goes, and its going is on disk before the scan goes on: a power
// cut must not bring it back to be handled again.
void DeleteRequest(RunContext& ctx, const std::string& messagePath) {
  Host& host = ctx.host;
  const int error = RetriedOnce(ctx, [&] {
    return host.Delete(messagePath) == 0 || dos_error::IsMissingFile(host.LastError()) ? 0 : -1;
  });
  if (error != 0) {
    LogLine(ctx,
            StringPrintf("Can't delete the request %s! Code=%d\r\n", messagePath.c_str(), error));
    return;
  }
  if (const int flushError = SyncDirectory(ctx, ctx.settings.NETMAIL); flushError != 0) {
    LogFlushFailure(ctx, flushError);
  }
}

// The reply in the answer file sent in place of the request, so that the request is
// answered exactly once whatever stops the run: the reply is made whole beside NETMAIL's
// messages, the request renamed aside, the reply numbered, both on disk, the request let go.
// A stop before the rename leaves the request to be answered anew; one after it leaves the
// reply for FinishAnsweredRequest. 0, or -1 with the request standing and no reply sent
// (when even the rename back fails, the request waits aside for the next scan to send it).
int16_t SendReply(RunContext& ctx, const std::string& messagePath, const MsgHeader& header,
                  const FidoAddress& requester, const std::string& answerPath,
                  const std::string& requestMsgid) {
  Host& host = ctx.host;
  const std::string& netmail = ctx.settings.NETMAIL;
  if (const int error = PrepareNetmail(ctx, "Zelt", header.fromUserName, "Zelt reported",
                                       OriginFor(ctx, requester, header.Dest()), requester, netmail,
                                       answerPath, BodyFile::kDelete, requestMsgid);
      error != 0) {
    LogLine(ctx,
            StringPrintf("Can't write the reply to %s! Code=%d\r\n", messagePath.c_str(), error));
    host.Delete(answerPath);
    return -1;
  }
  const std::string aside = AnsweredRequestPath(ctx.settings.NETMAIL);
  if (const int error =
          RetriedOnce(ctx, [&] { return host.RenameNew(messagePath, aside) == 0 ? 0 : -1; });
      error != 0) {
    LogLine(ctx, StringPrintf("Can't delete the answered request %s! Code=%d\r\n",
                              messagePath.c_str(), error));
    host.Delete(ReplyScratchPath(netmail));
    return -1;
  }
  // The reply's number comes after the request's, as if the request still stood.
  const std::string name = FileNamePart(messagePath);
  if (const int error = PublishNetmail(ctx, netmail, ReadDecimal16(name.substr(0, name.find('.'))));
      error != 0) {
    LogLine(ctx,
            StringPrintf("Can't write the reply to %s! Code=%d\r\n", messagePath.c_str(), error));
    // Back among the messages, to be answered by the next scan; else the next scan sends the
    // reply that waits beside it.
    if (host.RenameNew(aside, messagePath) == 0) host.Delete(ReplyScratchPath(netmail));
    return -1;
  }
  return LetAnsweredRequestGo(ctx) ? 0 : -1;
}

}  // namespace

bool FinishAnsweredRequest(RunContext& ctx) {
  const std::string aside = AnsweredRequestPath(ctx.settings.NETMAIL);
  const std::string scratch = ReplyScratchPath(ctx.settings.NETMAIL);
  const FileSeen request = LookForFile(ctx, aside);
  const FileSeen reply = request == FileSeen::kUnknown ? request : LookForFile(ctx, scratch);
  if (reply == FileSeen::kUnknown) {
    // Could not look: a reply that may wait there keeps every request waiting too.
    LogLine(ctx, StringPrintf("Can't search %s for a reply left unsent, error %d\r\n",
                              ctx.settings.NETMAIL.c_str(), HostErrorNumber(ctx.host)));
    return false;
  }
  if (request == FileSeen::kGone) {
    // Made before its request was renamed aside: that request stands, to be answered anew.
    if (reply == FileSeen::kThere) ctx.host.Delete(scratch);
    return true;
  }
  if (reply == FileSeen::kThere) {
    if (const int error = PublishNetmail(ctx, ctx.settings.NETMAIL); error != 0) {
      LogLine(ctx, StringPrintf("Can't write the reply left in %s! Code=%d\r\n", scratch.c_str(),
                                error));
      return false;
    }
  }
  return LetAnsweredRequestGo(ctx);
}

void RobotHelp(RunContext& ctx, int answerHandle) {
  static constexpr const char* kHelp[] = {
      "\rWelcome to ZELT-robot help!\r",
      "If Your uplink use ZELT You can  get some information about attaches\r",
      "for Yoy. Only write message to Your uplink address and to robot ZELT.\r",
      "Now, available only 3 commands:\r\r",
      "        %HELP             - You read it now\r\r",
      "        %VIEW             - get list of attaches for You\r\r",
      "        %KILL <file_mask> - kill file(files)from attach\r",
      "                            <file_mask> is a name of file (may be with\r",
      "                            wildcards). But only one filemask per command.\r",
      "        For example\r",
      "        %KILL *.JPG\r",
      "        %KILL WIN95*.*\r\r",
      "    Good luck!                            ZELT robot by Orvanto\r",
  };
  for (const char* text : kHelp) WriteToHandle(ctx, text, answerHandle);
}

int16_t RunRobot(RunContext& ctx, const std::string& messagePath) {
  Host& host = ctx.host;
  MsgHeader header;
  MsgFlags flags;
  if (const int status = ReadMessage(ctx, messagePath, header, flags, ZoneOverride(ctx.settings));
      status != 0) {
    return static_cast<int16_t>(status);
  }
  const FidoAddress requester = header.Orig();
  if (StationOnlineToRobot(ctx, requester)) {
    return 0;
  }

  int error = 0;
  OpenFile message = OpenMessageFile(ctx, messagePath, error, "ROBOT ERROR ");
  if (!message.IsOpen()) return static_cast<int16_t>(error);
  std::vector<CommandLine> commands;
  std::string msgid;
  const int readStatus = ReadCommands(host, message.handle(), commands, msgid);
  message.Close();
  // A request read only in part stays, so that no command of it is lost.
  if (readStatus != 0) return static_cast<int16_t>(readStatus);

  const std::string answerPath = RobotAnswerPath(ctx.settings.TMP);
  // Blocks left over from a request that failed halfway belong to no one's reply.
  if (host.Delete(answerPath) != 0 && !dos_error::IsMissingFile(host.LastError())) {
    LogLine(ctx, StringPrintf("Can't create answer file! Code=%d\r\n", HostErrorNumber(host)));
    return -1;
  }
  // Every block is written whole or the request stops, so no look at the file is needed to
  // know whether there is an answer to send.
  bool answered = false;
  const std::string from = "Robot request from " + FormatAddress(requester, requester.point != 0);
  if (!PasswordGiven(ctx, requester, header.subject)) {
    LogLine(ctx, from + " with a wrong password\r\n");
    commands.clear();
    if (!AnswerNote(ctx, answerPath,
                    ">ZELT: wrong or missing password, no command carried out.\r")) {
      return -1;
    }
    answered = true;
  }
  // A request without a command tells its sender what the robot understands; not when the
  // sender is a robot like this one, whose own answer would come back the same way for ever.
  if (!answered && commands.empty()) {
    LogLine(ctx, from + " had no command\r\n");
    if (ToUpper(header.fromUserName) == "ZELT") {
      DeleteRequest(ctx, messagePath);
      return 0;
    }
    OpenFile answer = OpenAnswer(ctx, answerPath);
    if (!answer.IsOpen()) return -1;
    WriteToHandle(ctx, ">ZELT found no command.\r", answer.handle());
    RobotHelp(ctx, answer.handle());
    if (!CloseAnswer(ctx, answer)) return -1;
    answered = true;
  }
  const bool cut = BoundCommands(commands);
  for (const CommandLine& command : commands) {
    if (!AnswerCommand(ctx, answerPath, command, requester)) return -1;
    answered = true;
  }
  if (cut) {
    LogLine(ctx, StringPrintf("%s had more than %zu commands, only the first %zu carried out\r\n",
                              from.c_str(), kMaxCommands, kMaxCommands));
    if (!AnswerNote(
            ctx, answerPath,
            StringPrintf(">ZELT: only the first %zu commands were carried out.\r", kMaxCommands))) {
      return -1;
    }
  }

  if (answered) return SendReply(ctx, messagePath, header, requester, answerPath, msgid);
  DeleteRequest(ctx, messagePath);
  return 0;
}

}  // namespace zelt
