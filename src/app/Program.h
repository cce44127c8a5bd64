#pragma once
// The program's start-up sequence and event loop.
// Threading: main thread only.

#include <functional>

namespace ostrel {

class handleDataThread;

// Adjustments a test build makes to the started program; the shipped program
// passes none (see main.cpp and OSTREL_TEST_HOOKS).
struct ProgramHooks {
    // Runs on the processing thread object before it starts.
    std::function<void(handleDataThread&)> processing;
};

// Runs the whole start-up and then the event loop; returns the process exit code.
int runProgram(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace ostrel
