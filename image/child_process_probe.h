#pragma once

// cfitsio and wcslib trust some of what a file says, and a hostile file can crash them (a
// division by zero, a string copied past its buffer) in ways no scan of ours can foresee
// exactly. So the reading is made first in a child process: only when the child comes back does
// the program make the same reading, which then goes the same way.

#include <functional>

namespace image {

// Runs `work` in a forked child that may take at most `seconds`; true when it returned. Also
// true when no child can be had, so that the reading goes on as without this check.
bool SurvivesInChildProcess(const std::function<void()>& work, unsigned seconds);

}  // namespace image
