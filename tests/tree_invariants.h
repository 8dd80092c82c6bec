// What a node tree must look like whatever happened to the run that left it: attached
// files and letters kept somewhere sound, lists, bases and packets whole. Read from the disk
// with code of its own, so the program's readers cannot hide their writers' faults.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zelt::sweep {

// Every file and directory under a tree's drive C:, keyed by its DOS path in upper case.
struct Snapshot {
  struct File {
    std::string path;  // DOS path as it stands on disk
    std::string bytes;
  };
  std::map<std::string, File> files;
  std::set<std::string> directories;
  std::string root;  // the host directory of drive C:, as the flow files' host paths begin
};
// driveRoot: the host directory that drive C: maps onto.
Snapshot TakeSnapshot(const std::string& driveRoot);

// A packet read from its layout: 58-byte header, packed messages (type 2, 14 bytes of
// numbers, 20-byte date, four NUL-ended texts), two zero bytes at the very end.
struct PacketRead {
  bool whole = false;
  std::string problem;                // why not whole
  std::vector<std::string> messages;  // each packed message's bytes
  std::vector<std::string> texts;     // each message's text, without its NUL
};
PacketRead ReadPacket(const std::string& bytes);

// A live record of a base file: day and entry.
struct BaseRecord {
  int32_t date = 0;
  int16_t kind = 0;
  std::string entry;
};
std::vector<BaseRecord> ReadBase(const std::string& bytes);

// One attached file the run must not lose.
struct AttachPromise {
  std::string content;          // unique bytes of the file
  std::string oldPath;          // where the message names it (DOS path)
  std::string marker;           // text only its message holds; empty when it has no message
  std::string list;             // the destination box's list, or its station's flow file
  std::string base;             // the destination box's base file
  bool recordOptional = false;  // listed before the run without a record in the base
};

// A letter: one of the texts must stand in a stored message or a packet, or, while the
// base `base` still has a live record of `entry`, none need to yet.
struct LetterPromise {
  std::vector<std::string> markers;
  std::string base;
  std::string entry;
};

struct Promises {
  std::vector<AttachPromise> attaches;
  std::vector<LetterPromise> letters;
  // Directories a handover may put files into; a file there is sound.
  std::vector<std::string> handover;
  // Texts of the stored messages before the run and after one with nothing failing: any
  // other text in a stored message was written over one.
  std::set<std::string> messageTexts;
  // The mailer is binkd: it sends the packets a flow file names, and no other.
  bool flowQueue = false;
};

struct Breach {
  std::string invariant;  // short name, the same for every breach of one rule
  std::string detail;
};

// The promises a run with nothing failing keeps: the ones its end state holds.
Promises KeptBy(const Promises& all, const Snapshot& start, const Snapshot& cleanEnd);

// Checks every invariant on `now`; `start` is the tree before the run, `promises` what a
// run with nothing failing keeps (KeptBy).
std::vector<Breach> CheckTree(const Snapshot& now, const Snapshot& start, const Promises& promises);

// Busy marks of ZELT's (a text ending in " ZELT") that stand in `now` and did not in `start`:
// a run ended without fault takes every mark it made away, and the next run the ones of a
// stopped run.
std::vector<Breach> LeftBusyMarks(const Snapshot& now, const Snapshot& start);

// The breach of an end state that holds a packet's letter or a stored message more often than
// the end without fault does, and differs in nothing else there.
inline constexpr char kHeldTwice[] = "held twice";

// Differences between two end states, but for the log, dates, time stamps, message
// numbers, the order of lines, records and letters, and free base records.
std::vector<Breach> CompareEndStates(const Snapshot& now, const Snapshot& cleanEnd);

}  // namespace zelt::sweep
