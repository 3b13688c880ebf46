/*
 * Checks the Italian hint given for the text of a field. Each case goes through ReadFieldText and
 * then ReadingHint, and expects either no hint, for a finite number read to its end, or a sentence
 * that must match word for word. The helpers build those sentences from the parts that change
 * between cases. A last test looks at the reading itself, without the hint.
 */
#include "hints/reading_hint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "calculation/floating_point_environment.h"

namespace {

// Starts with a blank because it is appended to Stops, in the cases where a comma stopped the
// reading.
const char* const kDecimalPoint = " Il separatore decimale è il punto.";

// The position counts from 1. The character arrives ready to print: «p» in quotes, but a name such
// as "spazio" for a blank, which would not show between quotes.
std::string Stops(const char* value, int position, const char* character) {
  return std::string("Letto come ") + value + ": dal carattere " + std::to_string(position) + " (" +
         character + ") il testo non è più un numero.";
}

struct HintCase {
  const char* text;  // UTF-8
  std::optional<std::string> hint;
};

void PrintTo(const HintCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ReadingHintTest : public ::testing::TestWithParam<HintCase> {
 protected:
  void SetUp() override { SetFloatingPointEnvironment(); }
};

TEST_P(ReadingHintTest, TellsWhatTheTextWasReadAs) {
  const std::optional<QString> hint =
      ReadingHint(ReadFieldText(QString::fromUtf8(GetParam().text)));
  if (!GetParam().hint) {
    EXPECT_EQ(hint, std::nullopt) << hint.value_or("").toStdString();
    return;
  }
  // Ends the test when the hint is absent, since the next line dereferences it.
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->toStdString(), *GetParam().hint);
}

// Two limits, two sentences: 1e309 can be read but does not fit a double, while 1e4933 already
// overflows during the reading.
const std::string kBeyondDouble =
    "Numero oltre il più grande che il calcolo conserva (circa 1.8e308): il calcolo darà "
    "«Floating point overflow.».";
const std::string kBeyondExtended =
    "Numero oltre quelli che il calcolo sa leggere (circa 1.2e4932): il calcolo darà "
    "«Floating point overflow.».";
// 0e6000 expects this sentence too: the power alone decides, even after a zero.
std::string Infinite(const char* value) {
  return std::string("Letto come ") + value +
         ": con una potenza di dieci di 5120 o più il numero vale infinito, qualunque cifra lo "
         "preceda.";
}
// Names no position or character, as the text simply ran out. Three blanks give this sentence with
// the value 0, but an empty text has a sentence of its own.
std::string Incomplete(const char* value) {
  return std::string("Letto come ") + value +
         ": il testo finisce prima che il numero sia completo.";
}

// The value shown is the digits gathered so far, with neither point nor sign applied: "586.5px"
// gives 5865 and "-3a" gives 3.
INSTANTIATE_TEST_SUITE_P(
    NotWhollyANumber, ReadingHintTest,
    ::testing::Values(HintCase{"20,5", Stops("20", 3, "«,»") + kDecimalPoint},
                      HintCase{"0.0074 mm", Stops("74", 7, "spazio")},
                      HintCase{"0.0074\u00A0", Stops("74", 7, "spazio non separabile")},
                      HintCase{"586.5px", Stops("5865", 6, "«p»")},
                      HintCase{"0:40:24", Stops("0", 2, "«:»")},
                      HintCase{"7,4", Stops("7", 2, "«,»") + kDecimalPoint},
                      HintCase{"0,0074", Stops("0", 2, "«,»") + kDecimalPoint},
                      HintCase{"-3a", Stops("3", 3, "«a»")},
                      HintCase{"\t1", Stops("0", 1, "tabulazione")},
                      HintCase{"1\u200B", Stops("1", 2, "carattere invisibile U+200B")},
                      // Characters as the user sees them: an emoji is one, not two.
                      HintCase{"12\U0001F52D", Stops("12", 3, "«\U0001F52D»")},
                      HintCase{"12°", Stops("12", 3, "«°»")},
                      HintCase{"", "Campo vuoto: letto come 0."}, HintCase{"1e", Incomplete("1")},
                      HintCase{"+", Incomplete("0")}, HintCase{"   ", Incomplete("0")}));

// In the last case the digits before the x already exceed 1.8e308, so the hint speaks of the size
// and not of the x.
INSTANTIATE_TEST_SUITE_P(
    NotAFiniteDouble, ReadingHintTest,
    ::testing::Values(HintCase{"1e309", kBeyondDouble}, HintCase{"-1e309", kBeyondDouble},
                      HintCase{"1e4933", kBeyondExtended}, HintCase{"1e6000", Infinite("infinito")},
                      HintCase{"0e6000", Infinite("infinito")},
                      HintCase{"-1e6000", Infinite("-infinito")},
                      // A partial reading can still be too large to store.
                      HintCase{"1000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "x",
                               kBeyondDouble}));

// A number too small to hold, such as 1e-6000, gets no hint, and "-." counts as a number.
INSTANTIATE_TEST_SUITE_P(
    WhollyANumber, ReadingHintTest,
    ::testing::Values(HintCase{"0.0074", std::nullopt}, HintCase{"  -12.5e1", std::nullopt},
                      HintCase{"1E3", std::nullopt}, HintCase{".5", std::nullopt},
                      HintCase{"-.", std::nullopt}, HintCase{"1e308", std::nullopt},
                      HintCase{"1e-6000", std::nullopt}));

TEST(ReadField, GivesTheStoredDouble) {
  SetFloatingPointEnvironment();
  EXPECT_EQ(ReadFieldText("0.0074").value, 0.0074);
  EXPECT_EQ(ReadFieldText("20,5").value, 20);
  EXPECT_EQ(ReadFieldText("0.0074 mm").position, 7);
}

}  // namespace
