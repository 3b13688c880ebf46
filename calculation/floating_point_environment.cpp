/*
 * Forwards to the Extended arithmetic's own set-up, so callers need not include its header.
 */
#include "calculation/floating_point_environment.h"

#include "calculation/extended.h"

void SetFloatingPointEnvironment() { extended::SetEnvironment(); }
