#pragma once

// A window of a window test made the active one, and waited for: activation waits on the X
// server, which a loaded machine keeps waiting past Qt's default 5 s.
#include <QApplication>
#include <QTest>
#include <QWidget>

inline bool MadeActive(QWidget* window) {
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window, 30000);
}
