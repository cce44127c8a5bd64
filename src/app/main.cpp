// Start-up: the thin entry of the program; the steps live in Startup.
#include "app/Program.h"

int main(int argc, char** argv) { return ostrel::runProgram(argc, argv); }
