#pragma once

// Round to nearest, 64-bit significand precision, every exception masked (failures are detected
// from the status flags, never by traps) and the status flags clear. Called at start and after
// every failure.
void SetFloatingPointEnvironment();
