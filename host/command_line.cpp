/*
 * Turns the arguments into one command and prints the text for those that only inform; a run
 * prints nothing.
 */
#include "command_line.h"

#include <cstring>

// The first known option wins, so "--help --version" gives help. Unknown arguments are passed over
// and lead to a normal run.
HostCommand parseHostCommand(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) return HostCommand::version;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return HostCommand::help;
    }
    return HostCommand::run;
}

int printHostInformation(HostCommand command, std::FILE* out)
{
    switch (command) {
    case HostCommand::version:
        std::fprintf(out, "zarn %s\n", ZARN_VERSION);
        break;
    case HostCommand::help:
        std::fprintf(
            out, "Usage: zarn [--version | --help]\n"
                 "Starts the zarn waiter terminal.\n"
                 "\n"
                 "  --version  print the name and version and exit\n"
                 "  --help     print this text and exit\n"
                 "\n"
                 "Environment:\n"
                 "  ZARN_DATA_DIR     folder for the terminal's files (default: the user's application-data folder)\n"
                 "  ZARN_SCREENSHOTS  folder where a PNG of every screen reached is saved\n");
        break;
    case HostCommand::run:
        return 0;
    }
    // Pushes the text out of the stdio buffer before returning, so it does not depend on how the
    // process ends.
    std::fflush(out);
    return 0;
}
