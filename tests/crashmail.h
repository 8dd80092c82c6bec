// Debian's crashmail tosser as a real FidoNet peer: packets written by its crashwrite tool,
// packets of ours tossed by crashmail into a *.msg netmail area, and the messages of a
// netmail directory exported by crashmail into packets.
#pragma once

#include <string>
#include <vector>

namespace zelt::crashmail {

// True when /usr/bin/crashmail and /usr/bin/crashwrite are installed.
bool Available();
// The text for GTEST_SKIP when the peer is missing.
inline constexpr const char* kMissing = "crashmail is not installed (apt-get install crashmail)";

// One netmail for crashwrite; addresses in the full text form ("2:5020/52.3").
struct Letter {
  std::string fromName = "Ivan Petrov";
  std::string fromAddress = "2:5020/1";
  std::string toName = "Sysop";
  std::string toAddress = "2:5020/52";
  std::string subject = "Hello";
  std::string text = "Hello there\n";  // line ends as a text file has them
  bool fileAttach = false;
};

// A *.msg file that crashmail left in an area.
struct TossedMessage {
  std::string name;   // "2.msg"
  std::string bytes;  // the whole file
};

// A packet that crashmail left in its outbound.
struct ExportedPacket {
  std::string name;   // below the outbound: "139c0001.pnt/00000003.out"; another zone's
                      // outbound named first: "out.015/000400c8.out"
  std::string bytes;  // the whole file
};

// A scratch crashmail installation in a temporary directory: a configuration with the given
// addresses (separated by blanks, the main one first) as its AKAs, a NETMAIL area and a BAD
// area in MSG format, no routing. With netmailArea (a host directory) the NETMAIL area is that
// directory instead, with its high-water mark in 1.msg, netmail is routed straight to its
// destination, from the first of the addresses in the destination's zone, and a message marked
// Kill/Sent is deleted once exported: the node's tosser exporting what lies in its netmail
// directory.
// A node this installation exchanges packets with, and the packet password it wants from it.
struct Link {
  std::string address;
  std::string password;
};

// What a node's own tosser adds to the scratch installation.
struct Options {
  // With links, packets are tossed with security on: from a link, only with its password.
  std::vector<Link> links;
  // Duplicates (by MSGID) go to the BAD area instead of being let through unchecked.
  bool dupeCheck = false;
};

class Peer {
 public:
  explicit Peer(const std::string& aka = "2:5020/52", const std::string& netmailArea = {},
                const Options& options = {});
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Tosses one packet (TOSSFILE; without links with NOSECURITY). Gives the messages this toss
  // left in the netmail area, in number order; the areas are emptied first.
  std::vector<TossedMessage> TossPacket(const std::string& packetBytes);
  // The last toss refused the packet and renamed it .bad (a wrong password, for one).
  bool RefusedPacket() const;
  // The messages of the last toss in the BAD area.
  std::vector<TossedMessage> Bad() const;
  // A packet made by crashwrite for the letter.
  std::string WritePacket(const Letter& letter);
  // WritePacket, then TossPacket.
  std::vector<TossedMessage> TossLetter(const Letter& letter);
  // Runs crashmail SCAN. Gives the packets it left in the outbounds, by name; the outbounds
  // are emptied first.
  std::vector<ExportedPacket> Scan();

  std::string dir;      // the temporary directory
  bool secure = false;  // links were given
  std::string output;   // console output of the last tool run, and the tosser's log
};

}  // namespace zelt::crashmail
