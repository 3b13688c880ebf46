#pragma once

// The whole calculation: reading and formatting numbers, the focal length, its failures, and the
// floating-point set-up it needs.
#include "calculation/extended.h"
#include "calculation/floating_point_environment.h"
#include "calculation/focal_length.h"
#include "calculation/format_fixed.h"
#include "calculation/math_errors.h"
#include "calculation/read_decimal.h"
