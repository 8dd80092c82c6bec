// Every file ZELT names, in one place: the box's files, the attach base, the scratch files and
// notes in TMP, the node lists and flags in FLAGS, the repack flags in PACKETS, the messages
// and packets it writes for others. Directories are given as the configuration holds them
// (with or without their trailing backslash); box directories without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fido/address.h"

namespace zelt {

// --- A box and its base

// The mailer's list in a box; its scratch version in TMP bears the same name.
inline constexpr const char* kToBeSentName = "tobesent.$$$";
// The packet of letters in a box; its scratch version in TMP bears the same name.
inline constexpr const char* kBoxPacketName = "58zelt58.pkt";
// The box packet's name as the list's lines hold it: upper case.
const std::string& BoxPacketMark();
// The notice packet that tells a node its attaches were killed.
inline constexpr const char* kKillReportName = "zeltkill.pkt";
// The packet of a special node's plain netmail, in its own directory or a -MOVE directory.
inline constexpr const char* kNetmailPacketName = "netmails.pkt";

// The name a box under FILEBOXES and its base file under BASE share: the box name, + "H"
// for the hold box.
std::string BoxFileName(const FidoAddress& address, bool hold);
// A box directory's list, packet, notice packet and work directory (where moved and copied
// files go).
std::string ListPath(const std::string& box);
std::string BoxPacketPath(const std::string& box);
std::string KillReportPath(const std::string& box);
std::string WorkDirectoryPath(const std::string& box);
// The packet of plain netmail in a directory.
std::string NetmailPacketPath(const std::string& directory);

// A name found in BASE or FILEBOXES read back: the node and whether it is the hold box.
struct BoxFile {
  FidoAddress address;
  bool hold = false;
};
// Unset for a name that is no box name, so no base or box of ours.
std::optional<BoxFile> ParseBoxFileName(const std::string& name);

// --- Scratch files and notes in TMP

// A list being rewritten, and a box packet rewritten without its old letters.
std::string ListScratchPath(const std::string& tmp);
std::string BoxPacketScratchPath(const std::string& tmp);
// A new packet written whole before it is put in place under packetPath.
std::string PacketScratchPath(const std::string& tmp, const std::string& packetPath);
// A base file being re-dated by -TOUCH.
std::string BaseScratchPath(const std::string& tmp, const std::string& baseName);
// The files of NEW that -KILL looks up, and the robot's answer before it is sent.
std::string PassListPath(const std::string& tmp);
std::string RobotAnswerPath(const std::string& tmp);
// The takeover record of a message (its base name + ".ZMV"), a group's spare record names
// (n from 1), and the search for every record a stopped run left.
std::string TakeoverRecordPath(const std::string& tmp, const std::string& messageName);
std::string SpareTakeoverRecordPath(const std::string& tmp, int n);
std::string TakeoverRecordMask(const std::string& tmp);
// The note of the netmail moved into special nodes' packets.
std::string NetmailNotePath(const std::string& tmp);
// The note of a -MOVE for a node: its CRC name + ".ZMO".
std::string MoveNotePath(const std::string& tmp, const FidoAddress& node);

// --- NETMAIL

// A message we create: "5.msg". Tossers on case-sensitive file systems look for "*.msg"
// alone; our own searches ignore case, so "5.MSG" from a DOS program is read too.
std::string MessageFileName(int16_t number);
// The search for every stored message.
std::string MessageMask(const std::string& directory);
// The robot's reply written whole before it gets its number, and a request renamed once its
// reply stands: names no tosser reads.
std::string ReplyScratchPath(const std::string& netmail);
std::string AnsweredRequestPath(const std::string& netmail);

// --- FLAGS

// The node list of an address while a -SCAN works: its CRC name + ".`KQ". The back-quote
// extension is one the mailer's own flags never use.
inline constexpr const char* kNodeListExtension = "\x60KQ";
// Lists of an older name, removed by every scan.
inline constexpr const char* kStaleNodeListExtension = "'KQ";
std::string NodeListName(const FidoAddress& address);
// The list of the station whose flag bears this stem.
std::string NodeListNameOfStem(const std::string& stem);
std::string NodeListPath(const std::string& flags, const FidoAddress& address);
// The search for every list of an extension.
std::string NodeListMask(const std::string& flags, const char* extension);
// The search for every file of a station's CRC name, with any extension (mask "???") or
// with one (mask "*", no extension included).
std::string StationFlagsMask(const std::string& flags, const FidoAddress& station,
                             const char* extensionMask);
// The same by the CRC name itself, as a flag's or list's stem gives it.
std::string StationFlagsMask(const std::string& flags, const std::string& stem,
                             const char* extensionMask);
// The base name of a flag or list (up to its dot), upper case: whose station it is.
std::string FlagStem(const std::string& name);
// The flag ZELT keeps for a station it works on, and where it is written before it is put in
// place; the search for every such flag.
inline constexpr const char* kStationFlagExtension = "\x60ZL";
std::string StationFlagPath(const std::string& flags, const FidoAddress& station);
std::string StationFlagScratchPath(const std::string& flags);
std::string StationFlagMask(const std::string& flags);
// The busy flag of a run, and where it is made before it is published (beside it, under a
// name no one looks for).
std::string BusyFlagPath(const std::string& flags);
std::string BusyFlagScratchPath(const std::string& busyFlag);

// --- binkd's outbound

// The outbound of a zone: bso itself (with its backslash) for the main zone or zone 0, else
// the directory beside it named as bsoName (bso's last component as it is spelled on disk)
// + "." + the zone as three lower-case hex digits, with its backslash.
std::string ZoneOutboundPath(const std::string& bso, const std::string& bsoName, int zone,
                             int mainZone);
// A station's flow file in its zone's outbound: net and node as four lower-case hex digits
// each + ".flo" (".hlo" for hold); a point's lies in that name's ".pnt" directory as
// "0000pppp.flo".
std::string FlowFilePath(const std::string& zoneOutbound, const FidoAddress& address, bool hold);
// The directory a station's flow file lies in.
std::string FlowDirectoryPath(const std::string& zoneOutbound, const FidoAddress& address);
// The mailer's busy and call marks of the station whose flow file this is.
std::string BusyMarkPath(const std::string& flowFile);
std::string CallMarkPath(const std::string& flowFile);
// The search for every busy mark in a directory.
std::string BusyMarkMask(const std::string& directory);
// The search for every point directory in an outbound.
std::string PointDirectoryMask(const std::string& zoneOutbound);
// Where ZELT writes its busy mark whole before it takes the mark's name, and a flow file
// being rewritten: beside the mark or flow file, under names the mailer never reads.
std::string BusyMarkScratchPath(const std::string& directory);
std::string FlowScratchPath(const std::string& directory);

// --- PACKETS

// The repack flag of a node: the box code's digits 2 to 9 + ".que"; a point's lies in
// "POINTS.zzz\" (zzz the zone in hexadecimal) and takes digits 4 to 11.
std::string RepackFlagPath(const std::string& packets, const FidoAddress& address);

// --- Beside the program, and beside a copy's destination

inline constexpr const char* kDefaultConfigName = "ZELT.CTL";
// A copy written beside its destination before it is put in place: an 8.3 name made from the
// destination's base name, with the last letter of its extension one of 'C', 'D', 'E'.
std::string CopyScratchPath(const std::string& destination, char last);
// Two packets joined beside the target before the join is renamed over it: the target's base
// name, upper case, + ".~ZJ".
std::string JoinScratchPath(const std::string& target);

}  // namespace zelt
