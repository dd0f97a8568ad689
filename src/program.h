#pragma once

namespace qorvel {

// Registers every window of the program with the form registry.
void RegisterAllWindows();

// Start-up: the entry window is the first and only thing the program creates;
// everything else follows from its load step.
int RunProgram(int argc, char** argv);

} // namespace qorvel
