#pragma once

#include <optional>

// Answers --help and --version before any window system is touched, so both work over SSH with no display.
// Returns the exit code when the command line asked for one of them, nothing when the app should start.
std::optional<int> answerCommandLine(int argc, char *argv[]);
