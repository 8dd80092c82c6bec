#include "least_work.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base_files.h"
#include "fido/address.h"
#include "fido/box_name.h"
#include "fido/message.h"
#include "fido/packet.h"
#include "fido/text.h"
#include "hub_tree.h"
#include "store/attach_base.h"
#include "store/tobesent_list.h"

namespace zelt::bench {

namespace {

// Gives false so that a bool function can report and return in one statement; the int functions
// write Fail(x), 1, where the comma operator makes the result 1.
bool Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// A tree of drive C: on the host directory c, its directories spelled as the tree was made:
// the least work knows where everything lies and never has to look for a name.
struct Tree {
  std::string c;
  Spelling spelling;

  std::string File(const std::string& dos) const { return HostPathOf(c, dos, spelling); }
  std::string Directory(const std::string& dos) const {
    return HostPathOf(c, dos, spelling, false);
  }
};

// False means that the file could not be opened. If reading stops early, bytes is cut to what
// arrived and the result is still true.
bool ReadAll(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat info {};
  fstat(fd, &info);
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  close(fd);
  return true;
}

// Writes bytes with one write: appended (O_APPEND) or as the whole file (O_TRUNC).
bool WriteBytes(const std::string& path, const std::string& bytes, int how) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | how, 0644);
  if (fd < 0) return Fail(path);
  const bool done = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return done || Fail(path);
}

// The letter goes over the packet's end marker, or behind a new header.
bool AppendLetter(const std::string& path, const MsgHeader& header, const std::string& text) {
  // Opened without O_APPEND, because on Linux pwrite would then ignore its offset and write behind
  // the end marker instead of over it.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) return Fail(path);
  struct stat info {};
  fstat(fd, &info);
  std::string bytes;
  // A packet of 500 bytes is continued at 498, over its two closing zero bytes. A file too short
  // to hold a packet header is begun again at 0.
  off_t at = info.st_size >= 2 ? info.st_size - 2 : 0;
  if (info.st_size < static_cast<off_t>(kPacketHeaderSize)) {
    at = 0;
    HostDate date{23, 12, 2026, 3};
    HostTime time{9, 30, 0, 0};
    auto head = EncodePacketHeader(NewPacketHeader(header.Orig(), header.Dest(), date, time));
    bytes.assign(head.begin(), head.end());
  }
  PacketMessage message;
  message.header.messageType = kPackedMessageType;
  message.header.origNode = header.origNode;
  message.header.destNode = header.destNode;
  message.header.origNet = header.origNet;
  message.header.destNet = header.destNet;
  // The letter travels in the packet as a plain message, since the files themselves go by way of
  // the list.
  message.header.attribute = static_cast<uint16_t>(header.attribute & ~kAttrFileAttached);
  message.header.dateTime = header.dateTime;
  message.toUserName = header.toUserName;
  message.fromUserName = header.fromUserName;
  message.subject = header.subject;
  message.text = text;
  bytes += EncodePacketMessage(message);
  bytes.append(2, '\0');
  const bool done =
      pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return done || Fail(path);
}

// The names are all gathered before the caller acts on them, so LeastKill can delete bases while
// it walks the result. A directory that cannot be opened gives an empty result.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  // readdir ends with NULL on an error too: only errno tells it from the end.
  for (errno = 0; dirent* item = readdir(dir); errno = 0) {
    if (item->d_name[0] != '.') names.push_back(item->d_name);
  }
  if (errno != 0) Fail(directory);
  closedir(dir);
  return names;
}

// The list's entries, one a line, each up to its first blank, read as the program reads them.
std::vector<std::string> ListEntries(const std::string& bytes) {
  std::vector<std::string> entries;
  SplitToBeSentLines(bytes, [&](const ToBeSentLine& line) {
    entries.push_back(line.entry);
    return true;
  });
  return entries;
}

}  // namespace

namespace {

// The files and directories a node group wrote, each flushed once before the group's
// messages go, as the program flushes per group.
struct GroupFlush {
  bool on = false;
  std::set<std::string> files;
  std::set<std::string> directories;

  // Files are flushed before the directories that name them. The sets hold each path once, so 100
  // messages appended to one list cost one fdatasync of it. They are emptied on success, and a
  // later Run covers only what was added since.
  bool Run() {
    if (!on) return true;
    for (const std::string& path : files) {
      const int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0 || fdatasync(fd) != 0) return Fail(path);
      close(fd);
    }
    for (const std::string& path : directories) {
      const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || fsync(fd) != 0) return Fail(path);
      close(fd);
    }
    files.clear();
    directories.clear();
    return true;
  }
};

// One attach message, read once.
struct Message {
  std::string name;
  std::string bytes;
  MsgHeader header;
};

// A message's files moved, its lines, records and letter appended.
bool TakeOver(const Tree& tree, int32_t today, const Message& message, const std::string& box,
              const std::string& boxName, bool arcmail, GroupFlush& flush) {
  const MsgHeader& header = message.header;
  std::string lines;
  std::string records;
  size_t at = 0;
  const std::string& subject = header.subject;
  while (at < subject.size()) {
    size_t end = subject.find(' ', at);
    if (end == std::string::npos) end = subject.size();
    const std::string path = subject.substr(at, end - at);
    at = end + 1;
    const std::string directory = DirectoryPart(path);
    std::string entry;
    if (directory == "C:\\FIDO\\OUT\\") {
      entry = "^" + box + "\\ZELT\\" + FileNamePart(path);
    } else if (directory == "C:\\FIDO\\TIC\\") {
      entry = "^C:\\FIDO\\NEW\\" + FileNamePart(path);
    } else {
      entry = "C:\\FIDO\\NEW\\" + FileNamePart(path);
    }
    // The file goes once; the later messages for the same file find it moved already.
    // A bundle's directory in the box is the program's own, spelled as it writes it.
    const std::string target = directory == "C:\\FIDO\\OUT\\"
                                   ? tree.Directory(box) + "/ZELT/" + FileNamePart(path)
                                   : tree.File(entry.substr(entry[0] == '^' ? 1 : 0));
    if (rename(tree.File(path).c_str(), target.c_str()) != 0 && errno != ENOENT) {
      return Fail(path);
    }
    flush.directories.insert(target.substr(0, target.rfind('/')));
    lines += entry + "\r\n";
    records += testing_base::Record(today, entry, arcmail ? 1 : 0);
  }
  const std::string list = tree.File(box + "\\tobesent.$$$");
  const std::string base = tree.File("C:\\FIDO\\BASE\\" + boxName);
  if (!WriteBytes(list, lines, O_APPEND)) return false;
  if (!WriteBytes(base, records, O_APPEND)) return false;
  flush.files.insert(list);
  flush.files.insert(base);

  // The text behind the kludge lines is the letter.
  std::string text = message.bytes.substr(kMsgHeaderSize);
  text = text.substr(0, text.find('\0'));
  size_t body = 0;
  while (body < text.size() && text[body] == '\x01') body = text.find('\r', body) + 1;
  if (body < text.size()) {
    const std::string packet = tree.File(box + "\\58zelt58.pkt");
    if (!AppendLetter(packet, header, text.substr(body))) return false;
    flush.files.insert(packet);
  }
  return true;
}

}  // namespace

int LeastScan(const std::string& c, Spelling spelling, int32_t today, bool sync) {
  const Tree tree{c, spelling};
  const std::string netmail = tree.Directory("C:\\FIDO\\NETMAIL") + "/";
  // Each message read once, in groups by the box it goes to.
  std::map<std::string, std::vector<Message>> groups;
  for (const std::string& name : Names(netmail)) {
    Message message;
    message.name = name;
    if (!ReadAll(netmail + name, message.bytes) || message.bytes.size() < kMsgHeaderSize) continue;
    message.header = DecodeMsgHeader(reinterpret_cast<const uint8_t*>(message.bytes.data()));
    const bool hold = (message.header.attribute & kAttrHoldForPickup) != 0;
    groups[BoxName(message.header.Dest()) + (hold ? "H" : "")].push_back(std::move(message));
  }
  GroupFlush flush;
  flush.on = sync;
  for (const auto& [boxName, messages] : groups) {
    const std::string box = "C:\\FIDO\\BOXES\\" + boxName;
    bool arcmailMade = false;
    if (mkdir(tree.Directory(box).c_str(), 0755) == 0) {
      flush.directories.insert(tree.Directory("C:\\FIDO\\BOXES"));
    }
    for (const Message& message : messages) {
      const bool arcmail = message.header.fromUserName == "ArcMail";
      if (arcmail && !arcmailMade) {
        // The program makes this one itself, as it writes it.
        if (mkdir((tree.Directory(box) + "/ZELT").c_str(), 0755) == 0) {
          flush.directories.insert(tree.Directory(box));
        }
        arcmailMade = true;
      }
      if (!TakeOver(tree, today, message, box, boxName, arcmail, flush)) return 1;
    }
    // A new list, base or packet is a new name in its directory.
    flush.directories.insert(tree.Directory(box));
    flush.directories.insert(tree.Directory("C:\\FIDO\\BASE"));
    if (!flush.Run()) return 1;
    for (const Message& message : messages) {
      if (unlink((netmail + message.name).c_str()) != 0) return Fail(message.name), 1;
    }
  }
  return 0;
}

int LeastKill(const std::string& c, Spelling spelling, int keepDays, int32_t today, bool sync) {
  const Tree tree{c, spelling};
  const std::string baseDir = tree.Directory("C:\\FIDO\\BASE") + "/";
  std::set<std::string> killedInNew;
  std::set<std::string> kept;
  for (const std::string& name : Names(baseDir)) {
    const std::string listPath = tree.File("C:\\FIDO\\BOXES\\" + name + "\\tobesent.$$$");
    std::string list;
    if (!ReadAll(listPath, list)) {
      unlink((baseDir + name).c_str());
      continue;
    }
    const std::vector<std::string> lines = ListEntries(list);
    const std::set<std::string> listed(lines.begin(), lines.end());
    std::string base;
    if (!ReadAll(baseDir + name, base)) return Fail(name), 1;
    std::set<std::string> unlisted;
    bool freed = false;
    for (size_t at = 0; at + kAttachRecordSize <= base.size(); at += kAttachRecordSize) {
      const AttachRecord record =
          DecodeAttachRecord(reinterpret_cast<const uint8_t*>(base.data() + at));
      if (!record.Live()) continue;
      const std::string entry = record.Entry();
      const bool inList = listed.count(entry) != 0;
      if (static_cast<uint32_t>(today - record.attachDate) <= static_cast<uint32_t>(keepDays) &&
          inList) {
        kept.insert(entry);
        continue;
      }
      std::memset(base.data() + at, 0, 4);
      freed = true;
      if (inList) unlisted.insert(entry);
      if (entry[0] == '^') {
        unlink(tree.File(entry.substr(1)).c_str());
      } else if (DirectoryPart(entry) == "C:\\FIDO\\NEW\\") {
        killedInNew.insert(entry);
      }
    }
    if (freed) {
      const int fd = open((baseDir + name).c_str(), O_WRONLY);
      if (fd < 0 || pwrite(fd, base.data(), base.size(), 0) != static_cast<ssize_t>(base.size())) {
        return Fail(name), 1;
      }
      close(fd);
      GroupFlush flush;
      flush.on = sync;
      // The program rewrites the list of a base that lost records; once is the least of it.
      std::string rest;
      for (const std::string& entry : lines) {
        if (unlisted.count(entry) == 0) rest += entry + "\r\n";
      }
      const std::string scratch = tree.File("C:\\FIDO\\TMP\\tobesent.$$$");
      if (rest.empty()) {
        unlink(listPath.c_str());
      } else {
        // The new list on disk before it replaces the old one, as the program flushes it.
        flush.files.insert(scratch);
        if (!WriteBytes(scratch, rest, O_TRUNC) || !flush.Run() ||
            rename(scratch.c_str(), listPath.c_str()) != 0) {
          return Fail(listPath), 1;
        }
      }
      // The freed records and the list's new name on disk before any file goes.
      flush.files.insert(baseDir + name);
      flush.directories.insert(listPath.substr(0, listPath.rfind('/')));
      if (!flush.Run()) return 1;
    }
  }
  for (const std::string& entry : killedInNew) {
    if (kept.count(entry) == 0) unlink(tree.File(entry).c_str());
  }
  return 0;
}

int LeastTouch(const std::string& c, Spelling spelling, int32_t today, bool sync) {
  const Tree tree{c, spelling};
  const std::string boxes = tree.Directory("C:\\FIDO\\BOXES") + "/";
  for (const std::string& name : Names(boxes)) {
    std::string list;
    if (!ReadAll(boxes + name + "/tobesent.$$$", list)) continue;
    std::string base;
    for (const std::string& entry : ListEntries(list))
      base += testing_base::Record(today, entry, 0);
    const std::string scratch = tree.File("C:\\FIDO\\TMP\\" + name);
    GroupFlush flush;
    flush.on = sync;
    flush.files.insert(scratch);
    if (!WriteBytes(scratch, base, O_TRUNC) || !flush.Run() ||
        rename(scratch.c_str(), (tree.Directory("C:\\FIDO\\BASE") + "/" + name).c_str()) != 0) {
      return Fail(name), 1;
    }
    flush.directories.insert(tree.Directory("C:\\FIDO\\BASE"));
    if (!flush.Run()) return 1;
  }
  return 0;
}

}  // namespace zelt::bench
