/*
 * Keeps one process-wide guard and passes handlers to it; while it is empty, handlers run directly
 * and a std::exception ends as a critical log entry.
 */
#include "platform/guarded.h"

#include <QtGlobal>

#include <exception>
#include <utility>

namespace platform {

namespace {

// Built on first use, so SetGuard works even during static initialisation.
Guard& CurrentGuard() {
  static Guard guard;
  return guard;
}

}  // namespace

void SetGuard(Guard guard) { CurrentGuard() = std::move(guard); }

void RunGuarded(const std::function<void()>& handler) {
  if (const Guard& guard = CurrentGuard()) return guard(handler);
  try {
    handler();
  } catch (const std::exception& failure) {
    qCritical("%s", failure.what());
  }
}

}  // namespace platform
