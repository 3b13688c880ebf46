/*
 * Reads a field's text as the calculation does and words what the user should know of it.
 * ReadFieldText turns the text into bytes, has ReadField parse them and sorts the outcome into one
 * kind; ReadingHint then words that kind, and says nothing for a plain finite number. Positions
 * change meaning on the way: the parser counts code units, while the user is told visible
 * characters.
 */
#include "hints/reading_hint.h"

#include <QTextBoundaryFinder>

#include <cmath>
#include <string_view>

#include "calculation/math_errors.h"
#include "calculation/plain_number.h"
#include "calculation/power_of_ten.h"
#include "calculation/read_field.h"
#include "platform/application.h"

QString NumberAsRead(double value) {
  if (std::isinf(value)) return value < 0 ? "-infinito" : "infinito";
  return QString::fromStdString(RoundTripText(value));
}

namespace {

// The character that the code unit `at` belongs to, as the user sees it, and its position.
struct VisibleCharacter {
  QString text;
  int position;
};

// Walks the grapheme boundaries until one lies past `at`; what lies between it and the boundary
// before is the character. For "e" with a combining accent (units 0 and 1) followed by "x" (unit
// 2), `at` = 2 gives "x" at position 2, not 3.
VisibleCharacter CharacterAt(const QString& text, int at) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  int position = 1;
  for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
    if (end > at) return {text.mid(start, end - start), position};
    start = end;
    ++position;
  }
  return {text.mid(at, 1), position};
}

// A character's name in a hint: itself in guillemets, or what it is when it cannot be seen.
QString Named(const QString& character) {
  // The character must not be empty, since front() needs a first unit; that unit alone decides the
  // name.
  const QChar first = character.front();
  switch (first.unicode()) {
    case 0x0020:
      return "spazio";
    case 0x00A0:
    case 0x202F:
      return "spazio non separabile";
    case 0x0009:
      return "tabulazione";
    default:
      break;
  }
  if (first.isSpace() || first.category() == QChar::Other_Control ||
      first.category() == QChar::Other_Format) {
    // Padded to four digits, as code points are usually written: a bell character shows as U+0007,
    // a zero-width space as U+200B.
    const QString code = QString::number(first.unicode(), 16).toUpper();
    return "carattere invisibile U+" + code.rightJustified(4, '0');
  }
  return QString::fromUtf8("«%1»").arg(character);
}

// The error box's text for an overflow, as the user will see it.
QString OverflowBoxText() {
  return platform::ErrorBoxText(QString::fromLatin1(EOverflow().what()));
}

}  // namespace

// Latin-1 keeps byte offsets equal to code unit offsets. In UTF-8 an "é" would take two bytes and
// shift the error positions after it by one.
QByteArray FieldBytes(const QString& text) { return text.toLatin1(); }

FieldReading ReadFieldText(const QString& text) {
  if (text.isEmpty()) return FieldReading(FieldReading::Kind::kEmpty);
  const QByteArray bytes = FieldBytes(text);
  const FieldValue field = ReadField(std::string_view(bytes.constData(), bytes.size()));
  // An overflow outranks an error position: the reading then carries neither a position nor a
  // value, which stays 0.
  switch (field.overflow) {
    case FieldValue::Overflow::kBeyondExtended:
      return FieldReading(FieldReading::Kind::kBeyondExtended);
    case FieldValue::Overflow::kBeyondDouble:
      return FieldReading(FieldReading::Kind::kBeyondDouble);
    case FieldValue::Overflow::kNone:
      break;
  }
  // One byte a code unit, so the error position counts code units.
  if (field.errorPosition > text.size())
    return FieldReading(FieldReading::Kind::kIncomplete, field.value);
  // The error position is 1-based, and 0 when the whole text was read. "12,5" stops at 3, so the
  // character looked up is at index 2, the comma.
  if (field.errorPosition != 0) {
    const VisibleCharacter stop = CharacterAt(text, field.errorPosition - 1);
    return FieldReading(FieldReading::Kind::kPartial, field.value, stop.text, stop.position);
  }
  // Tested after the error position, so that a text which stops being a number is told as partial
  // even when its value is infinite.
  if (std::isinf(field.value)) return FieldReading(FieldReading::Kind::kInfinite, field.value);
  return FieldReading(FieldReading::Kind::kNumber, field.value);
}

std::optional<QString> ReadingHint(const FieldReading& reading) {
  switch (reading.kind) {
    case FieldReading::Kind::kNumber:
      return std::nullopt;
    case FieldReading::Kind::kEmpty:
      return QString::fromUtf8("Campo vuoto: letto come 0.");
    case FieldReading::Kind::kIncomplete:
      return QString::fromUtf8("Letto come %1: il testo finisce prima che il numero sia completo.")
          .arg(NumberAsRead(reading.value));
    case FieldReading::Kind::kPartial: {
      QString hint = QString::fromUtf8(
                         "Letto come %1: dal carattere %2 (%3) il testo non è più "
                         "un numero.")
                         .arg(NumberAsRead(reading.value))
                         .arg(reading.position)
                         .arg(Named(reading.character));
      if (reading.character == ",") {
        hint += QString::fromUtf8(" Il separatore decimale è il punto.");
      }
      return hint;
    }
    // The value is 0 in both overflow kinds and would mislead, so the hint quotes the
    // calculation's error text instead.
    case FieldReading::Kind::kBeyondDouble:
      return QString::fromUtf8(
                 "Numero oltre il più grande che il calcolo conserva (circa 1.8e308): il calcolo "
                 "darà «%1».")
          .arg(OverflowBoxText());
    case FieldReading::Kind::kBeyondExtended:
      return QString::fromUtf8(
                 "Numero oltre quelli che il calcolo sa leggere (circa 1.2e4932): il calcolo darà "
                 "«%1».")
          .arg(OverflowBoxText());
    case FieldReading::Kind::kInfinite:
      return QString::fromUtf8(
                 "Letto come %1: con una potenza di dieci di %2 o più il numero vale infinito, "
                 "qualunque cifra lo preceda.")
          .arg(NumberAsRead(reading.value))
          .arg(power_of_ten::kSaturatingPower);
  }
  // Each kind returns above. With no default in the switch, a compiler can warn of a new kind left
  // without a hint.
  return std::nullopt;
}
