// morvane-cli: the signal path from the command line.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "frontend/errors.h"
#include "cli/frontend_names.h"
#include "cli/command.h"
#include "common/version.h"
#include "platform/files/temporary_registry.h"
#include "platform/files/file_error.h"

// Every subcommand, one line each: name, Name (RunName and NameDefinition in
// name_command.cpp), summary.
#define MORVANE_CLI_COMMANDS(X)                                            \
  X("encode", Encode, "turn a picture into the transmitted audio")         \
  X("decode", Decode, "turn received audio back into pictures")           \
  X("transmit", Transmit, "send a picture through the sound output")      \
  X("receive", Receive, "receive pictures from the sound input")          \
  X("loopback", Loopback, "send and receive at once, no sound card")      \
  X("devices", Devices, "list the sound outputs and inputs")              \
  X("ptt", Ptt, "key a serial port's RTS and DTR, to check the wiring")  \
  X("station", Station, "receive and save pictures unattended")         \
  X("gallery", Gallery, "keep and show the pictures every station publishes")

namespace morvane::cli {

// Picks the subcommand named by the first argument, runs it and turns its outcome into an exit
// code. One macro list is expanded twice, into the declarations of the command functions and into
// the table that the usage text and the lookup share. Run handles the words that belong to no
// command, RunCommand parses the options and maps exceptions to messages and codes, and main adds
// the signal set-up before and the check of standard output after.
#define MORVANE_DECLARE_COMMAND(name, Name, summary) \
  const CommandDef& Name##Definition();               \
  int Run##Name(const ParsedOptions& parsed);
// The Ptt row, for instance, declares PttDefinition() and RunPtt(). A new row needs both functions
// defined in namespace morvane::cli, or the program does not link.
MORVANE_CLI_COMMANDS(MORVANE_DECLARE_COMMAND)

namespace {

#define MORVANE_COMMAND_ENTRY(name, Name, summary) \
  Command{name, Name##Definition, Run##Name, summary},
// Holds function pointers, so an option table is built only when its command is chosen. The order
// of the rows is the order in the usage text.
const Command kCommands[] = {MORVANE_CLI_COMMANDS(MORVANE_COMMAND_ENTRY)};

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: morvane-cli COMMAND [OPTIONS] [ARGUMENTS]\n"
               "Sends and receives small gray pictures as an audio tone.\n\nCommands:\n");
  // Names are padded to 12 characters; a longer one would push its summary out of the column.
  for (const Command& command : kCommands)
    std::fprintf(out, "  %-12s %s\n", command.name, command.summary);
  std::fprintf(out,
               "\nmorvane-cli COMMAND --help shows the options of a command.\n"
               "  --help       show this help\n  --version    show the version\n"
               "Exit codes: 0 done, 1 an output could not be written or a device failed,\n"
               "2 bad command line or unusable input.\n");
}

// Matches the whole name, with no abbreviations. The pointer leads into the static table and stays
// valid; null means no such command.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

// No standard exception gets past this function. The specific handlers stand before
// std::exception, which would otherwise catch std::bad_alloc and lose its own message.
int RunCommand(const Command& command, const std::vector<std::string>& args) {
  const std::string prefix = std::string("morvane-cli ") + command.name + ": ";
  try {
    const CommandDef& def = command.definition();
    const ParsedOptions parsed = ParseOptions(def, args);
    // Help is answered before run, so a command's own checks for required options do not get in
    // its way.
    if (parsed.help) {
      std::fputs(HelpText(def).c_str(), stdout);
      return kExitOk;
    }
    return command.run(parsed);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), e.what());
    return kExitUsage;
  } catch (const CommandError& e) {
    // A message of several lines (the failure, then its reason) has the
    // prefix on each.
    const std::string text = e.what();
    size_t from = 0;
    do {
      // The last line has no newline, so find returns npos and min cuts it to the text's end. For
      // "a\nb" the rounds print "a" (from 0, end 1) and "b" (from 2, end 3), then from is 4 and
      // the loop ends. An empty message still prints the prefix once.
      const size_t end = std::min(text.find('\n', from), text.size());
      std::fprintf(stderr, "%s%.*s\n", prefix.c_str(), static_cast<int>(end - from),
                   text.c_str() + from);
      from = end + 1;
    } while (from < text.size());
    return e.exit_code();
  } catch (const platform::FileError& e) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), e.what());
    // An unusable input counts as a usage error, exit 2; other file errors exit 1.
    return e.kind() == platform::FileError::Kind::unusable ? kExitUsage : kExitFailure;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%sout of memory\n", prefix.c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), e.what());
    return kExitFailure;
  }
}

}  // namespace
}  // namespace morvane::cli

namespace {

int Run(int argc, char** argv) {
  using namespace morvane::cli;
  if (argc < 2) {
    std::fprintf(stderr, "morvane-cli: missing COMMAND (see 'morvane-cli --help')\n");
    return kExitUsage;
  }
  std::string first = argv[1];
  // With only a command name argc is 2, both pointers are equal and the list is empty.
  std::vector<std::string> rest(argv + 2, argv + argc);
  if (first == "--help" || first == "-h") {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (first == "--version") {
    std::printf("morvane-cli %s\n", morvane::kVersion);
    return kExitOk;
  }
  if (first == "help") {
    if (rest.empty()) {
      PrintUsage(stdout);
      return kExitOk;
    }
    // Rewrites "help ptt" as "ptt --help". The name is copied out before rest is replaced, and
    // further words are dropped.
    first = rest[0];
    rest = {"--help"};
  }
  const Command* command = FindCommand(first);
  if (!command) {
    std::fprintf(stderr, "morvane-cli: unknown command '%s' (see 'morvane-cli --help')\n",
                 first.c_str());
    return kExitUsage;
  }
  return RunCommand(*command, rest);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output becomes a write error with a message;
  // so does a file grown past the size limit (SIGXFSZ is ignored below).
  std::signal(SIGPIPE, SIG_IGN);
  // Set up before Run, thus before a command can create a temporary file.
  morvane::platform::RemoveTemporariesOnSignals();
  const int code = Run(argc, argv);
  // What went to standard output through stdio must have arrived too.
  errno = 0;
  // The flush reveals errors in what is still buffered, ferror those of earlier writes. For the
  // latter errno may still be 0, and the reason is then left out.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "morvane-cli: standard output cannot be written%s%s\n",
                 errno != 0 ? ": " : "", errno != 0 ? std::strerror(errno) : "");
    // A lost output turns success into failure, but a code that already reports something else,
    // such as 2, is kept.
    return code == morvane::cli::kExitOk ? morvane::cli::kExitFailure : code;
  }
  return code;
}
