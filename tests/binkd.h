// Debian's binkd as the node's real mailer: scratch binkd installations on the loopback, one
// serving in the background, another calling it for a single session, each with its own
// configuration, log, inbound and outbound.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zelt::binkd {

// True when /usr/sbin/binkd and /usr/bin/timeout are installed.
bool Available();
// The text for GTEST_SKIP when the peer is missing.
inline constexpr const char* kMissing = "binkd is not installed (apt-get install binkd)";

// A received file: its name in the inbound and its bytes.
struct Received {
  std::string name;
  std::string bytes;
  bool operator==(const Received&) const = default;
};

// One binkd installation in a temporary directory: the configuration binkd.cfg, the log
// binkd.log, the inbounds in/ (password sessions) and in-nonsecure/, and the outbound of zone 2
// (binkd's "domain fidonet <outbound> 2"), by default out/ in the directory. It listens on a
// free port of 127.0.0.1 while it serves.
class Peer {
 public:
  // address in the text form "2:5020/52"; outbound a host directory, or empty for out/.
  explicit Peer(const std::string& address, const std::string& outbound = {});
  // Stops the server and its sessions, then removes the directory.
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // A node line for other with the session password (binkd's "-" for none), in place of an
  // earlier one; with call, the line gives other's loopback port, so that this peer can call
  // it. other must outlive this peer's sessions.
  void Link(const Peer& other, const std::string& password, bool call);
  // Writes binkd.cfg (the links and the extra lines as they stand now) and gives its text.
  std::string WriteConfig();

  // Starts "binkd -s" in the background and waits (bounded) until it listens, on another free
  // port when binkd could not take its own. False when it did not; the log tells why.
  bool Serve();
  // Ends the server and every session it started; waits for them, bounded.
  void Stop();
  // One session: "binkd -p -P <other> binkd.cfg", stopped after 30 seconds. When the call
  // reached other's server, waits (bounded) until that server has closed the session too, so
  // that both outbounds and inbounds are settled. Gives binkd's exit status, -1 on a timeout.
  int Poll(Peer& other);
  // Sessions the server has closed so far.
  int SessionsServed() const;

  // The files of the secure and the non-secure inbound, by name.
  std::vector<Received> Inbound() const;
  std::vector<Received> NonsecureInbound() const;
  // Takes every file out of both inbounds, as the node's tosser would.
  void EmptyInbound();
  // The log as it stands.
  std::string Log() const;

  std::string address;
  std::string dir;       // the temporary directory
  std::string outbound;  // the zone's outbound, a host directory without a trailing slash
  std::string inbound;
  std::string nonsecureInbound;
  int port = 0;                         // the loopback port it listens on while it serves
  std::vector<std::string> extraLines;  // further binkd.cfg lines ("skip all 0 *.ZIP")
  std::string output;                   // console output of the last poll

 private:
  struct LinkTo {
    const Peer* other;
    std::string password;
    bool call;
  };
  // Starts one server on port; exited tells that binkd ended by itself.
  bool StartServer(bool& exited);

  std::vector<LinkTo> links_;
  pid_t server_ = -1;
};

}  // namespace zelt::binkd
