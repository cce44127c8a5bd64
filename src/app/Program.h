#pragma once
// The program's start-up sequence and event loop.
// Threading: main thread only.

namespace ostrel {

// Runs start-up steps 1 to 17; returns the process exit code.
int runProgram(int argc, char** argv);

}  // namespace ostrel
