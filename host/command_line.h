#pragma once

#include <cstdio>

// What the host does with its command line before anything else: the informational options
// answer on standard output and end the program without a window and without touching any file.
// Every other argument is passed on to the application, which ignores it.
enum class HostCommand { run, version, help };

HostCommand parseHostCommand(int argc, char** argv);

// Prints what the command asks for; answers the exit code.
int printHostInformation(HostCommand command, std::FILE* out);
