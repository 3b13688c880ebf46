#include "platform/application.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QStyleFactory>
#include <QTranslator>

#include <utility>

#include "platform/guarded.h"

namespace platform {

namespace {

Application* instance = nullptr;

// The last net under every event: what escapes a handler of ours is shown like a failure of the
// click. Our slots catch their own (Guarded) before Qt's code is in between; this is for the
// event handlers we override.
class GuardedQApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    bool handled = false;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
  }
};

// The form's font is the classic 8-point Windows sans; where it is not installed, a sans of close
// metrics stands in for it.
void SubstituteClassicFonts() {
  const QStringList standIns = {"Microsoft Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"};
  QFont::insertSubstitutions("MS Sans Serif", standIns);
}

// Layouts are designed for 96 dpi and are scaled by the exact ratio of densities, not a rounded
// one. Qt takes this only before it starts.
void ScaleByTheExactDensityRatio() {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

// Qt's own texts (the file dialog, the edits' context menus, the standard buttons) in Italian like
// the window's, where Debian's translations of Qt are installed.
void SpeakItalian(QObject* owner) {
  auto* translator = new QTranslator(owner);
  if (translator->load(QLocale(QLocale::Italian, QLocale::Italy), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  }
}

}  // namespace

Application::Application(int& argc, char** argv, std::function<void()> afterFailure)
    : afterFailure_(std::move(afterFailure)) {
  ScaleByTheExactDensityRatio();
  qt_ = std::make_unique<GuardedQApplication>(argc, argv);
  instance = this;
  SetGuard([this](const std::function<void()>& handler) { Dispatch(handler); });
  title_ = TitleFromProgramPath(QCoreApplication::applicationFilePath());
  QCoreApplication::setApplicationName(title_);
  QApplication::setWindowIcon(QIcon(":/icons/MAINICON.xpm"));
  // The classic look the forms are designed for: button-face grey, sunken edits, framed groups.
  QApplication::setStyle(QStyleFactory::create("Windows"));
  SubstituteClassicFonts();
  SpeakItalian(qt_.get());
}

Application::~Application() {
  forms_.clear();
  SetGuard({});
  instance = nullptr;
}

Application& Application::Instance() {
  Q_ASSERT_X(instance, "platform::Application", "no application object yet");
  return *instance;
}

int Application::Run() {
  if (QWidget* main = MainForm()) main->show();
  return QApplication::exec();
}

void Application::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    if (afterFailure_) afterFailure_();
    ShowException(failure);
  }
}

void Application::ShowException(const std::exception& failure) {
  // Closing the box gives the focus back to where it was.
  QPointer<QWidget> focus = QApplication::focusWidget();
  QMessageBox box(QMessageBox::Critical, title_,
                  ErrorBoxText(QString::fromLocal8Bit(failure.what())), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  if (focus) {
    focus->activateWindow();
    focus->setFocus(Qt::OtherFocusReason);
  }
}

QString TitleFromProgramPath(const QString& path) {
  const QString name = QFileInfo(path).fileName().section('.', 0, 0);
  return name.left(1) + name.mid(1).toLower();
}

void BindClick(QAbstractButton* button, std::function<void()> handler) {
  QObject::connect(button, &QAbstractButton::clicked, button, Guarded(std::move(handler)));
}

}  // namespace platform
