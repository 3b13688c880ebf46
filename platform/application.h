#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QWidget;

#include "platform/error_box_text.h"

namespace platform {

// The program's application object: Qt itself, the title, the icon, the main window, the message
// loop, and the catch-all that shows a failure raised by an event handler.
class Application {
 public:
  // `afterFailure` runs whenever Dispatch catches a failure, before the box shows it: the program
  // uses it to set its arithmetic state again.
  Application(int& argc, char** argv, std::function<void()> afterFailure = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application& Instance();

  // The title derived from the program file's name; every error box has it as its caption.
  const QString& Title() const { return title_; }

  // Creates a form owned by the application; the first one created is the main window.
  template <typename TForm>
  TForm* CreateForm() {
    auto form = std::make_unique<TForm>();
    TForm* created = form.get();
    forms_.push_back(std::move(form));
    return created;
  }
  QWidget* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

  // Shows the main window and runs the message loop until it closes; returns the exit code.
  int Run();

  // Runs an event handler. Whatever it throws is caught here and shown, so that no exception
  // unwinds through Qt's own code; the failure hook runs first.
  void Dispatch(const std::function<void()>& handler);

  // The modal error box for a failure: its message, the title as caption, an error icon and OK.
  void ShowException(const std::exception& failure);

 private:
  std::unique_ptr<QApplication> qt_;  // made in the constructor, once Qt's set-up is done
  QString title_;
  std::function<void()> afterFailure_;
  std::vector<std::unique_ptr<QWidget>> forms_;  // destroyed before qt_
};

// "focale" for /usr/bin/focale: the file name without folder, cut at its first ".", every letter
// after the first in lower case.
QString TitleFromProgramPath(const QString& path);

// Binds a button's click to a handler run through Application::Dispatch.
void BindClick(QAbstractButton* button, std::function<void()> handler);

}  // namespace platform
