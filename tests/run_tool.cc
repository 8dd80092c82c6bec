/*
 * Forks a child that changes directory, sets the variables, points its console output at the file
 * and turns into the program, while the parent waits and reduces the wait status to one number.
 */
#include "run_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zelt {

int RunTool(const std::string& directory, const std::vector<std::string>& args,
            const std::string& outputPath, const std::map<std::string, std::string>& env) {
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  // The pointers lead into copies, which execv needs to stay alive and unmoved.
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) {
      if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(126);
    }
    FILE* out = freopen(outputPath.c_str(), "w", stdout);
    if (out == nullptr || dup2(fileno(stdout), fileno(stderr)) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zelt
