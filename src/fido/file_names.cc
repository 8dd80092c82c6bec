/*
 * Joins directories, stems and extensions into names; the functions themselves open no file.
 * Directories that may come with or without their trailing backslash go through WithBackslash,
 * while box directories are joined with a bare one. For binkd the calls chain: ZoneOutboundPath
 * gives the outbound, FlowFilePath puts a station's file in it, and BusyMarkPath and CallMarkPath
 * derive their marks from that file's path. BoxFileName and ParseBoxFileName are opposites and
 * must change together.
 */
#include "fido/file_names.h"

#include "fido/box_name.h"
#include "fido/text.h"

namespace zelt {

// Built on the first call, so it needs no order among static objects, and the reference stays good
// afterwards. ListLineSplitter upper-cases lines unless told to keep case, so "58ZELT58.PKT" can
// be compared with them byte by byte.
const std::string& BoxPacketMark() {
  static const std::string mark = ToUpper(kBoxPacketName);
  return mark;
}

std::string BoxFileName(const FidoAddress& address, bool hold) {
  return BoxName(address) + (hold ? "H" : "");
}

std::string ListPath(const std::string& box) {
  return box + "\\" + kToBeSentName;
}

std::string BoxPacketPath(const std::string& box) {
  return box + "\\" + kBoxPacketName;
}

std::string KillReportPath(const std::string& box) {
  return box + "\\" + kKillReportName;
}

std::string WorkDirectoryPath(const std::string& box) {
  return box + "\\ZELT";
}

// Zone 3 beside "C:\FIDO\OUTBOUND\" with main zone 2 and the name "outbound" gives
// "C:\FIDO\outbound.003\".
std::string ZoneOutboundPath(const std::string& bso, const std::string& bsoName, int zone,
                             int mainZone) {
  const std::string own = WithBackslash(bso);
  if (zone == 0 || zone == mainZone) return own;
  // Trailing separators must go first, or the search below would find the one at the end and the
  // new directory would land inside bso instead of beside it.
  std::string parent = own;
  while (!parent.empty() && (parent.back() == '\\' || parent.back() == '/')) parent.pop_back();
  // The colon counts too, so "C:OUT" keeps its "C:". With no separator at all the parent is empty
  // and the result is a relative path.
  const size_t slash = parent.find_last_of("\\/:");
  parent = slash == std::string::npos ? std::string() : parent.substr(0, slash + 1);
  // "%03x" sets only a minimum width; the mask is what holds the extension to three digits, so
  // zone 4097 (0x1001) comes out as "001".
  return parent + bsoName + StringPrintf(".%03x\\", static_cast<unsigned>(zone) & 0xFFFu);
}

namespace {

// The cast to uint16_t keeps a negative number from being sign-extended to eight digits: net -1
// gives "ffff". So the stem is always eight characters, as 5020/52 gives "139c0034".
std::string NetNodeStem(const FidoAddress& address) {
  return StringPrintf("%04x%04x", static_cast<unsigned>(static_cast<uint16_t>(address.net)),
                      static_cast<unsigned>(static_cast<uint16_t>(address.node)));
}

// The name with its extension (after the last dot of the last component) replaced.
std::string WithExtension(const std::string& path, const char* extension) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("\\/");
  // A dot before the last separator belongs to a directory: in "C:\A.B\FILE" the dot is at 4 and
  // the separator at 6, so the extension is appended and "A.B" is left alone.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + "." + extension;
  }
  return path.substr(0, dot + 1) + extension;
}

}  // namespace

std::string FlowDirectoryPath(const std::string& zoneOutbound, const FidoAddress& address) {
  const std::string outbound = WithBackslash(zoneOutbound);
  if (address.point == 0) return outbound;
  return outbound + NetNodeStem(address) + ".pnt\\";
}

std::string FlowFilePath(const std::string& zoneOutbound, const FidoAddress& address, bool hold) {
  const char* extension = hold ? ".hlo" : ".flo";
  const std::string stem =
      address.point == 0
          ? NetNodeStem(address)
          : StringPrintf("0000%04x", static_cast<unsigned>(static_cast<uint16_t>(address.point)));
  return FlowDirectoryPath(zoneOutbound, address) + stem + extension;
}

// The extension is replaced, not added, so a station's ".flo" and ".hlo" lead to one and the same
// busy mark.
std::string BusyMarkPath(const std::string& flowFile) {
  return WithExtension(flowFile, "bsy");
}

std::string CallMarkPath(const std::string& flowFile) {
  return WithExtension(flowFile, "csy");
}

std::string BusyMarkMask(const std::string& directory) {
  return WithBackslash(directory) + "*.bsy";
}

std::string PointDirectoryMask(const std::string& zoneOutbound) {
  return WithBackslash(zoneOutbound) + "*.pnt";
}

std::string BusyMarkScratchPath(const std::string& directory) {
  return WithBackslash(directory) + "zeltbsy.$$$";
}

std::string FlowScratchPath(const std::string& directory) {
  return WithBackslash(directory) + "zeltflo.$$$";
}

std::string NetmailPacketPath(const std::string& directory) {
  return WithBackslash(directory) + kNetmailPacketName;
}

// The name must pass IsBoxName before it is decoded. After that the length tells the hold box:
// "024SS001.00" has 11 characters, and the "H" makes 12.
std::optional<BoxFile> ParseBoxFileName(const std::string& name) {
  if (!IsBoxName(name)) return std::nullopt;
  return BoxFile{BoxAddress(name), name.size() == 12};
}

std::string ListScratchPath(const std::string& tmp) {
  return WithBackslash(tmp) + kToBeSentName;
}

std::string BoxPacketScratchPath(const std::string& tmp) {
  return WithBackslash(tmp) + kBoxPacketName;
}

// Only the file name is carried over, so packets of the same name in different directories share
// one scratch path.
std::string PacketScratchPath(const std::string& tmp, const std::string& packetPath) {
  return WithBackslash(tmp) + FileNamePart(packetPath);
}

std::string BaseScratchPath(const std::string& tmp, const std::string& baseName) {
  return WithBackslash(tmp) + baseName;
}

std::string PassListPath(const std::string& tmp) {
  return WithBackslash(tmp) + "passlist.zlt";
}

std::string RobotAnswerPath(const std::string& tmp) {
  return WithBackslash(tmp) + "answer.zlt";
}

namespace {

constexpr const char* kTakeoverRecordExtension = ".ZMV";

}  // namespace

std::string TakeoverRecordPath(const std::string& tmp, const std::string& messageName) {
  const std::string name = FileNamePart(messageName);
  // Cuts at the first dot, so "17.MSG" gives "17". Without a dot, find returns npos and substr
  // keeps the whole name.
  return WithBackslash(tmp) + name.substr(0, name.find('.')) + kTakeoverRecordExtension;
}

std::string SpareTakeoverRecordPath(const std::string& tmp, int n) {
  return WithBackslash(tmp) + "ZG" + std::to_string(n) + kTakeoverRecordExtension;
}

std::string TakeoverRecordMask(const std::string& tmp) {
  return WithBackslash(tmp) + "*" + kTakeoverRecordExtension;
}

std::string NetmailNotePath(const std::string& tmp) {
  return WithBackslash(tmp) + "ZELTNM.ZMN";
}

std::string MoveNotePath(const std::string& tmp, const FidoAddress& node) {
  return WithBackslash(tmp) + AddressHashName(node) + ".ZMO";
}

std::string MessageFileName(int16_t number) {
  return std::to_string(number) + ".msg";
}

std::string MessageMask(const std::string& directory) {
  return WithBackslash(directory) + "*.msg";
}

std::string ReplyScratchPath(const std::string& netmail) {
  return WithBackslash(netmail) + "zeltrply.tmp";
}

std::string AnsweredRequestPath(const std::string& netmail) {
  return WithBackslash(netmail) + "zeltreq.tmp";
}

std::string NodeListName(const FidoAddress& address) {
  return NodeListNameOfStem(AddressHashName(address));
}

// The address form above ends here too, so a list found by address and one found by a flag's stem
// get the same name.
std::string NodeListNameOfStem(const std::string& stem) {
  return stem + "." + kNodeListExtension;
}

std::string NodeListPath(const std::string& flags, const FidoAddress& address) {
  return WithBackslash(flags) + NodeListName(address);
}

std::string NodeListMask(const std::string& flags, const char* extension) {
  return WithBackslash(flags) + "*." + extension;
}

std::string StationFlagsMask(const std::string& flags, const FidoAddress& station,
                             const char* extensionMask) {
  return StationFlagsMask(flags, AddressHashName(station), extensionMask);
}

std::string StationFlagsMask(const std::string& flags, const std::string& stem,
                             const char* extensionMask) {
  return WithBackslash(flags) + stem + "." + extensionMask;
}

// Upper case lets a flag that lies on disk as "993b4dff.bsy" match the "993B4DFF" of
// AddressHashName.
std::string FlagStem(const std::string& name) {
  return ToUpper(name.substr(0, name.find('.')));
}

std::string StationFlagPath(const std::string& flags, const FidoAddress& station) {
  return WithBackslash(flags) + AddressHashName(station) + "." + kStationFlagExtension;
}

std::string StationFlagScratchPath(const std::string& flags) {
  return WithBackslash(flags) + "ZELTSTA.$$$";
}

std::string StationFlagMask(const std::string& flags) {
  return WithBackslash(flags) + "*." + kStationFlagExtension;
}

std::string BusyFlagPath(const std::string& flags) {
  return WithBackslash(flags) + "ZELT.BSY";
}

// Takes the flag's full path, not the directory as BusyFlagPath does, and keeps its directory
// part.
std::string BusyFlagScratchPath(const std::string& busyFlag) {
  return DirectoryPart(busyFlag) + "ZELTBSY.$$$";
}

std::string RepackFlagPath(const std::string& packets, const FidoAddress& address) {
  const std::string digits = BoxCode(address);
  std::string path = WithBackslash(packets);
  if (address.point == 0) {
    // Offsets count from 0, so this is digits 2 to 9. The code must be longer than the offset, as
    // substr throws beyond the end.
    path += digits.substr(1, 8);
  } else {
    // A point's zone goes into the directory name, upper case and at least three digits: zone 2
    // gives "POINTS.002\".
    path +=
        StringPrintf("POINTS.%03X\\", static_cast<unsigned>(static_cast<uint16_t>(address.zone)));
    path += digits.substr(3, 8);
  }
  return path + ".que";
}

std::string CopyScratchPath(const std::string& destination, char last) {
  const std::string name = FileNamePart(destination);
  // The order matters: cut at the first dot, clip to eight, then replace an empty base.
  // "VERYLONGNAME.ZIP" becomes "VERYLONG", and ".profile", with nothing before its dot, becomes
  // "ZELTCOPY". Destinations with the same first eight letters share a scratch name unless the
  // last letter differs.
  std::string base = name.substr(0, name.find('.'));
  if (base.size() > 8) base.resize(8);
  if (base.empty()) base = "ZELTCOPY";
  return DirectoryPart(destination) + base + ".~Z" + last;
}

// The "J" keeps a join apart from a copy to the same target, whose extension ends in "C", "D" or
// "E".
std::string JoinScratchPath(const std::string& target) {
  const std::string name = ToUpper(FileNamePart(target));
  return DirectoryPart(target) + name.substr(0, name.find('.')) + ".~ZJ";
}

}  // namespace zelt
