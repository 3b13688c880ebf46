/*
 * Closes a message with a full stop: "Errore" becomes "Errore.", while "Errore!" stays, as "!"
 * sorts before ".".
 */
#include "platform/error_box_text.h"

namespace platform {

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QChar('.')) return message + '.';
  return message;
}

}  // namespace platform
