/*
 * Runs a program as a child process and hands back its exit code and output. The child inherits
 * two in-memory files as stdout and stderr, and the parent reads them only after it has ended;
 * unlike a pipe, they do not block a writer nobody is reading from.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace morvane::testing {
namespace {

std::string ReadBack(int fd) {
  std::string text;
  // The child wrote through the same open file, so the shared offset stands at the end of its
  // output.
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

}  // namespace

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const ToolOptions& options) {
  int out = memfd_create("tool-out", 0);
  int err = memfd_create("tool-err", 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // Opened before chdir, so a relative stdin_path starts from the test's folder; stdout_path is
    // opened after it, relative to cwd, and must already exist as there is no O_CREAT.
    int in = open(options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str(), O_RDONLY);
    if (in < 0 || (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)) _exit(125);
    dup2(in, 0);
    if (!options.stdout_path.empty()) {
      out = open(options.stdout_path.c_str(), O_WRONLY);
      if (out < 0) _exit(125);
    }
    dup2(out, 1);
    dup2(err, 2);
    // A core dump of a test that ends the tool by a signal would be litter.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // SIGXFSZ has its default action: the tool itself must ignore it.
    signal(SIGXFSZ, SIG_DFL);
    if (options.file_size_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                   static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(program.c_str(), argv.data());
    _exit(126);
  }
  ToolRun run;
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool ended by SIGKILL (9) gives 137.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadBack(out);
  run.err = ReadBack(err);
  return run;
}

}  // namespace morvane::testing
