/*
 * Runs a batch file in a headless DOSBox under a time limit and returns the exit status with the
 * console text; RunBatch doesn't check that the two programs exist, so Available comes first.
 */
#include "dosbox.h"

#include <unistd.h>

#include <filesystem>

#include "host_file.h"
#include "run_tool.h"

namespace zelt::dosbox {

namespace {

constexpr const char* kDosbox = "/usr/bin/dosbox";
constexpr const char* kTimeout = "/usr/bin/timeout";

}  // namespace

bool Available() {
  return access(kDosbox, X_OK) == 0 && access(kTimeout, X_OK) == 0;
}

int RunBatch(const std::string& driveRoot, const std::string& batchName, const std::string& scratch,
             std::string& output) {
  std::filesystem::create_directories(scratch);
  const std::string outputPath = scratch + "/dosbox-output.txt";
  // The -c commands run in order. CALL makes DOS come back to EXIT after the batch file; without
  // it DOSBox would stay open until the 60 seconds ran out.
  const int status = RunTool(scratch,
                             {kTimeout, "60", kDosbox, "-c", "MOUNT C \"" + driveRoot + "\"", "-c",
                              "C:", "-c", "CALL " + batchName, "-c", "EXIT"},
                             outputPath,
                             {{"HOME", scratch},
                              {"SDL_VIDEODRIVER", "dummy"},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"XDG_CONFIG_HOME", scratch}});
  // The status leads the text, so a status of 0 gives "dosbox status 0" and then the console
  // output.
  output = "dosbox status " + std::to_string(status) + "\n" + ReadHostFile(outputPath);
  return status;
}

}  // namespace zelt::dosbox
