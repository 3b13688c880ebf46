#pragma once

// The C library switched to a locale that writes a decimal comma, as the window's toolkit does on
// an Italian desktop, for the scope of a test; the tests' build makes that locale (LOCPATH).
#include <clocale>
#include <cstdlib>
#include <string>

class ItalianNumbers {
 public:
  ItalianNumbers() : before_(std::setlocale(LC_ALL, nullptr)) {
#ifdef FOCALE_TEST_LOCALES
    setenv("LOCPATH", FOCALE_TEST_LOCALES, 0);
#endif
    active_ = std::setlocale(LC_ALL, "it_IT.UTF-8") != nullptr;
  }
  ~ItalianNumbers() { std::setlocale(LC_ALL, before_.c_str()); }
  ItalianNumbers(const ItalianNumbers&) = delete;
  ItalianNumbers& operator=(const ItalianNumbers&) = delete;

  // Whether the locale could be had.
  bool active() const { return active_; }

 private:
  std::string before_;
  bool active_ = false;
};
