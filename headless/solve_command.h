#pragma once

// The command line's solve, for a computer beside the telescope with no display: it opens the
// frame, lists its stars and solves it as the viewer does (the same solver, told the same hints),
// then prints what it found. It needs no display and no Qt platform plugin.

namespace headless {

// Runs `focale --risolvi ...`; the exit status (headless::ExitStatus).
int RunSolveCommand(int& argc, char** argv);

}  // namespace headless
