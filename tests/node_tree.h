// A small node tree in a fresh temporary directory, with drive C: mapped onto it, the
// standard ZELT.CTL, a test host and helpers to write, read and list its files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "run/run_context.h"
#include "test_host.h"

namespace zelt {

// The standard directories, created by NodeTree (DOS form, ending in a backslash).
inline constexpr const char* kNetmail = "C:\\FIDO\\NETMAIL\\";
inline constexpr const char* kBoxes = "C:\\FIDO\\BOXES\\";
inline constexpr const char* kPackets = "C:\\FIDO\\PACKETS\\";
inline constexpr const char* kPass = "C:\\FIDO\\PASS\\";
inline constexpr const char* kNew = "C:\\FIDO\\NEW\\";
inline constexpr const char* kTic = "C:\\FIDO\\TIC\\";
inline constexpr const char* kFlags = "C:\\FIDO\\FLAGS\\";
inline constexpr const char* kBase = "C:\\FIDO\\BASE\\";
inline constexpr const char* kOutbound = "C:\\FIDO\\OUT\\";
inline constexpr const char* kTmp = "C:\\FIDO\\TMP\\";
inline constexpr const char* kLogFile = "C:\\FIDO\\ZELT.LOG";
inline constexpr const char* kConfigFile = "C:\\ZELT\\ZELT.CTL";

class NodeTree {
 public:
  NodeTree();
  // The temporary directory made under parent (a host directory) instead of the system's.
  explicit NodeTree(const std::string& parent);
  // With the host's system calls going through calls.
  NodeTree(const std::string& parent, PosixCalls calls);
  ~NodeTree();
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  // The standard configuration: every directory above, ADDRESS 2:5020/52, FREESPACE 1.
  static std::string StandardConfig();

  // Host path of a DOS-form path on drive C: (C:\FIDO\X -> <root>/c/FIDO/X).
  std::string HostPath(const std::string& dosPath) const;
  void Write(const std::string& dosPath, const std::string& bytes);
  std::string Read(const std::string& dosPath) const;
  bool Exists(const std::string& dosPath) const;
  void MakeDir(const std::string& dosPath);
  // Names in a directory as they stand on disk, sorted.
  std::vector<std::string> List(const std::string& dosDirectory) const;

  // Writes C:\ZELT\ZELT.CTL: StandardConfig() followed by extraLines.
  void WriteConfig(const std::string& extraLines = "");
  // RunZelt with the program path first and the given arguments.
  int Run(const std::vector<std::string>& args, Flavour flavour = Flavour::kDos);
  // A context whose settings come from C:\ZELT\ZELT.CTL (WriteConfig first), with todayDay
  // set and the log opened; for calling a mode directly. Fails the test when invalid.
  std::unique_ptr<RunContext> Context(Flavour flavour = Flavour::kDos);
  // A context with like's settings and its own log handle, working through other on this
  // tree's files with this tree's clock and environment: for a run that meets a fault alone.
  std::unique_ptr<RunContext> ContextOn(TestHost& other, const RunContext& like);
  // The log file with every time stamp masked as "# ##:##:##  ".
  std::string LogText() const;

  std::string root;  // host path of the temporary directory
  TestHost host;
};

// ApplySettings into ctx's settings, with the drive hints told as a run tells them.
bool ApplyConfig(RunContext& ctx, ConfigList& list, bool fillsNew);

// Masks every "# HH:MM:SS  " stamp of a log text.
std::string MaskStamps(const std::string& log);
// How often part stands in text, overlaps counted.
size_t Occurrences(const std::string& text, const std::string& part);

// Starts the built zelt on the tree's configuration with the mode arguments, as cron would
// (drive C mapped, nothing else in its environment, its output thrown away); the child's pid.
int StartProgram(const NodeTree& tree, const std::vector<std::string>& modeArgs);

}  // namespace zelt
