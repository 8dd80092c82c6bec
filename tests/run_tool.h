// Running an outside program for a test: no shell, its own working directory, its console
// output caught in a file.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zelt {

// Runs args[0] (a full path) with the arguments in directory, the given environment
// variables set on top of the test's own; stdout and stderr go to outputPath. Gives the exit
// status, or -1 when the program could not be run or did not exit by itself.
int RunTool(const std::string& directory, const std::vector<std::string>& args,
            const std::string& outputPath, const std::map<std::string, std::string>& env = {});

}  // namespace zelt
