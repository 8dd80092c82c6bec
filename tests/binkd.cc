#include "binkd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host_file.h"
#include "run_tool.h"

namespace zelt::binkd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBinkd = "/usr/sbin/binkd";
constexpr const char* kTimeout = "/usr/bin/timeout";

// A port of the loopback that nothing listens on now; binkd binds it a moment later.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// Waits until done() holds, checking every 20 ms for at most the given time.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<Received> FilesIn(const std::string& directory) {
  std::vector<Received> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({entry.path().filename().string(), ReadHostFile(entry.path())});
  }
  std::sort(files.begin(), files.end(),
            [](const Received& a, const Received& b) { return a.name < b.name; });
  return files;
}

}  // namespace

bool Available() {
  return access(kBinkd, X_OK) == 0 && access(kTimeout, X_OK) == 0;
}

Peer::Peer(const std::string& own, const std::string& outboundDir)
    : address(own), port(FreePort()) {
  std::string pattern = (fs::temp_directory_path() / "zelt-binkd-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  dir = pattern;
  outbound = outboundDir.empty() ? dir + "/out" : outboundDir;
  while (outbound.size() > 1 && outbound.back() == '/') outbound.pop_back();
  inbound = dir + "/in";
  nonsecureInbound = dir + "/in-nonsecure";
  for (const std::string& made : {outbound, inbound, nonsecureInbound, dir + "/tmp"}) {
    fs::create_directories(made);
  }
}

Peer::~Peer() {
  Stop();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

void Peer::Link(const Peer& other, const std::string& password, bool call) {
  for (LinkTo& link : links_) {
    if (link.other == &other) {
      link = {&other, password, call};
      return;
    }
  }
  links_.push_back({&other, password, call});
}

std::string Peer::WriteConfig() {
  std::ostringstream cfg;
  cfg << "log " << dir << "/binkd.log\n"
      << "loglevel 6\n"
      << "domain fidonet " << outbound << " 2\n"
      << "address " << address << "@fidonet\n"
      << "sysname \"Node " << address << "\"\n"
      << "sysop \"Test Sysop\"\n"
      << "location \"Loopback\"\n"
      << "nodeinfo 115200,TCP,BINKP\n"
      << "listen 127.0.0.1:" << port << "\n"
      << "timeout 10s\n"
      << "connect-timeout 5s\n"
      << "inbound " << inbound << "\n"
      << "inbound-nonsecure " << nonsecureInbound << "\n"
      << "temp-inbound " << dir << "/tmp\n"
      << "pid-file " << dir << "/binkd.pid\n";
  // The other's port as it stands now: a server that had to take another port is found there.
  for (const LinkTo& link : links_) {
    cfg << "node " << link.other->address << "@fidonet "
        << (link.call ? "127.0.0.1:" + std::to_string(link.other->port) : std::string("-")) << " "
        << link.password << "\n";
  }
  for (const std::string& line : extraLines) cfg << line << "\n";
  std::ofstream(dir + "/binkd.cfg", std::ios::binary | std::ios::trunc) << cfg.str();
  return cfg.str();
}

bool Peer::Serve() {
  if (server_ > 0) return true;
  // The free port may be taken between the look and binkd's bind (by a session of another
  // test, say): then binkd ends at once, and another port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) port = FreePort();
    bool exited = false;
    if (StartServer(exited)) return true;
    if (!exited) return false;
  }
  return false;
}

bool Peer::StartServer(bool& exited) {
  WriteConfig();
  const std::string cfg = dir + "/binkd.cfg";
  const std::string console = dir + "/server-console.txt";
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A process group of its own: the server and the sessions it forks end together. A test
    // that dies without its teardown (a crash, a closed pipe) takes the server along.
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    FILE* out = freopen(console.c_str(), "w", stdout);
    if (out == nullptr || dup2(fileno(stdout), fileno(stderr)) < 0) _exit(126);
    execl(kBinkd, kBinkd, "-s", cfg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  server_ = pid;
  const std::string listening = "listen on 127.0.0.1:" + std::to_string(port);
  const bool up = WaitFor(
      [&] {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return exited || Log().find(listening) != std::string::npos;
      },
      std::chrono::seconds(10));
  if (exited) {
    server_ = -1;
    kill(-pid, SIGKILL);
    return false;
  }
  if (!up) {
    Stop();
    return false;
  }
  return true;
}

void Peer::Stop() {
  if (server_ <= 0) return;
  const pid_t group = server_;
  server_ = -1;
  kill(-group, SIGTERM);
  int status = 0;
  const bool ended =
      WaitFor([&] { return waitpid(group, &status, WNOHANG) != 0; }, std::chrono::seconds(5));
  if (!ended) {
    kill(-group, SIGKILL);
    waitpid(group, &status, 0);
  }
  // Sessions still running after their server ended would hold the outbound.
  kill(-group, SIGKILL);
}

int Peer::SessionsServed() const {
  if (server_ <= 0) return 0;
  // The server process logs the end of every session it forked when it reaps it.
  return static_cast<int>(Occurrences(Log(), "[" + std::to_string(server_) + "] rc("));
}

int Peer::Poll(Peer& other) {
  WriteConfig();
  const int before = other.SessionsServed();
  const size_t connectedBefore = Occurrences(Log(), "] connected");
  const std::string console = dir + "/poll-console.txt";
  const int status = RunTool(
      dir, {kTimeout, "30", kBinkd, "-p", "-P", other.address + "@fidonet", dir + "/binkd.cfg"},
      console);
  output = "binkd status " + std::to_string(status) + "\n" + ReadHostFile(console);
  // A call that reached the other side ends there a moment later than here.
  const bool reached = Occurrences(Log(), "] connected") > connectedBefore;
  if (reached && other.server_ > 0 &&
      !WaitFor([&] { return other.SessionsServed() > before; }, std::chrono::seconds(10))) {
    output += "the other side did not close the session\n";
    return -1;
  }
  return status == 124 ? -1 : status;
}

std::vector<Received> Peer::Inbound() const {
  return FilesIn(inbound);
}

std::vector<Received> Peer::NonsecureInbound() const {
  return FilesIn(nonsecureInbound);
}

void Peer::EmptyInbound() {
  for (const std::string& directory : {inbound, nonsecureInbound}) {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    fs::create_directories(directory);
  }
}

std::string Peer::Log() const {
  return ReadHostFile(dir + "/binkd.log");
}

}  // namespace zelt::binkd
