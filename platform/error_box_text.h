#pragma once

#include <QString>

namespace platform {

// A failure's message as the error box shows it, and the command line prints it: a full stop
// appended when the last character sorts after ".".
QString ErrorBoxText(const QString& message);

}  // namespace platform
