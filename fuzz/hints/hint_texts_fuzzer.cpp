// Any bytes, as the text of each kind of field: recognising its form, reading it as the
// calculation does, and writing its hint and offer never throw. An offered conversion is a plain
// number that the field reads whole, and it carries no decimal comma.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calculation/floating_point_environment.h"
#include "calculation/math_errors.h"
#include "calculation/read_decimal.h"
#include "hints/coordinate_forms.h"
#include "hints/form_offer_text.h"
#include "hints/reading_hint.h"

namespace {

void CheckOffered(const std::string& text) {
  if (text.empty() || text.find(',') != std::string::npos) std::abort();
  try {
    if (ReadDecimal(text).errorPosition != 0) std::abort();
  } catch (const EOverflow&) {
    // Thousands of digits with a unit after them: offered, and marked as beyond range once taken.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetFloatingPointEnvironment();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const QString typed = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const std::string utf8 = typed.toStdString();  // as the form hands a field's text over
  for (const FieldRole role : {FieldRole::kRightAscension, FieldRole::kDeclination,
                               FieldRole::kPosition, FieldRole::kPixelSize}) {
    const FormRecognition raw = RecogniseForm(bytes, role);
    const FormRecognition recognition = RecogniseForm(utf8, role);
    if (recognition.conversion) {
      CheckOffered(recognition.conversion->text);
      if (recognition.conversion->declination) CheckOffered(*recognition.conversion->declination);
    }
    if (raw.conversion) CheckOffered(raw.conversion->text);
    OfferText(typed, recognition);
  }
  ReadingHint(ReadFieldText(typed));
  return 0;
}
