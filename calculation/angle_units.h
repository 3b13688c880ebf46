#pragma once

#include <numbers>

// The units angles come in, each conversion written once.
inline constexpr double kArcminutesPerDegree = 60;
inline constexpr double kArcsecondsPerArcminute = 60;
inline constexpr double kArcsecondsPerDegree = kArcminutesPerDegree * kArcsecondsPerArcminute;
inline constexpr double kDegreesPerHour = 15;  // of right ascension
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180;
inline constexpr double kDegreesPerRadian = 180 / std::numbers::pi;
