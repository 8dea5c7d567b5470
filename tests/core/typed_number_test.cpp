// Numbers the user types and numbers the user reads, in both languages: a decimal comma in
// Italian, a point in English, each language taking the other mark only where nothing else can be
// meant; a value outside the range, or not a number, refused with the range named, never changed.
#include <gtest/gtest.h>

#include <optional>

#include "i18n/numbers.h"
#include "i18n/registry.h"

using velmo::i18n::FormatNumber;
using velmo::i18n::NumberRange;
using velmo::i18n::ParseTypedNumber;
using velmo::i18n::SetLanguage;

namespace {

class TypedNumber : public ::testing::Test {
 protected:
  void TearDown() override { SetLanguage("en"); }
};

constexpr NumberRange kSetpoint{5, 30, false};
constexpr NumberRange kLevel{0, 100, true};

}  // namespace

TEST_F(TypedNumber, ReadInEachLanguage) {
  struct Case {
    const char* typed;
    NumberRange range;
    std::optional<double> en, it;  // nullopt: refused
  };
  const Case cases[] = {
      {"19,5", kSetpoint, 19.5, 19.5},  // a comma with one digit after it groups nothing
      {"19.5", kSetpoint, 19.5, 19.5},
      {"  21 ", kSetpoint, 21, 21},
      {"+20", kSetpoint, 20, 20},
      {"5.", kSetpoint, 5, 5},
      {"20,25", kSetpoint, 20.25, 20.25},
      {"19.55", kSetpoint, 19.55, 19.55},  // never rounded to the step
      {",5", {0, 1, false}, 0.5, 0.5},
      {"-1,5", {-10, 10, false}, -1.5, -1.5},
      {"\u22122.5", {-10, 10, false}, -2.5, -2.5},  // the typographic minus
      // One to three digits, a mark, three digits: the language's own mark is a decimal point,
      // the other one could group thousands.
      {"1,500", {0, 2000, false}, std::nullopt, 1.5},
      {"1.500", {0, 2000, false}, 1.5, std::nullopt},
      {"1234.567", {0, 2000, false}, 1234.567, 1234.567},         // no grouping has four digits
      {"1.234,5", {0, 2000, false}, std::nullopt, std::nullopt},  // no thousands separators
      {"1,234.5", {0, 2000, false}, std::nullopt, std::nullopt},
      {"35", kSetpoint, std::nullopt, std::nullopt},  // above the range: refused, not clamped
      {"4,9", kSetpoint, std::nullopt, std::nullopt},
      {"", kSetpoint, std::nullopt, std::nullopt},
      {"abc", kSetpoint, std::nullopt, std::nullopt},
      {"19,5 °C", kSetpoint, std::nullopt, std::nullopt},
      {"1e1", kSetpoint, std::nullopt, std::nullopt},
      {"inf", kSetpoint, std::nullopt, std::nullopt},
      {"-", kSetpoint, std::nullopt, std::nullopt},
      {"40", kLevel, 40, 40},
      {"40,0", kLevel, 40, 40},
      {"40,5", kLevel, std::nullopt, std::nullopt},  // a level is whole
      {"101", kLevel, std::nullopt, std::nullopt},
  };
  for (const char* lang : {"en", "it"}) {
    SetLanguage(lang);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lang) + " \"" + c.typed + "\"");
      const std::optional<double> want = std::string_view(lang) == "en" ? c.en : c.it;
      auto got = ParseTypedNumber(c.typed, c.range);
      ASSERT_EQ(got.has_value(), want.has_value())
          << (got ? std::to_string(*got) : got.error().message);
      if (want) {
        EXPECT_EQ(*got, *want);
      } else {
        EXPECT_FALSE(got.error().message.empty());
      }
    }
  }
}

TEST_F(TypedNumber, RefusalsNameTheRangeInTheLanguage) {
  struct Case {
    const char* lang;
    const char* typed;
    NumberRange range;
    const char* message;
  };
  const Case cases[] = {
      {"en", "35", kSetpoint, "35 is out of range: type a number from 5 to 30."},
      {"it", "35", kSetpoint, "35 è fuori intervallo: scrivi un numero da 5 a 30."},
      {"it", "4,5", {5.5, 30.5, false}, "4,5 è fuori intervallo: scrivi un numero da 5,5 a 30,5."},
      {"en", "abc", kLevel, "“abc” is not a number: type a whole number from 0 to 100."},
      {"en", "40.5", kLevel, "“40.5” is not a whole number: type a whole number from 0 to 100."},
      {"en", " ", kLevel, "Type a whole number from 0 to 100."},
      {"it", "1.500", {0, 2000, false}, "“1.500” si può leggere in due modi: scrivi 1500 o 1,5."},
      {"en", "1,500", {0, 2000, false}, "“1,500” can be read two ways: type 1500 or 1.5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.typed);
    SetLanguage(c.lang);
    auto got = ParseTypedNumber(c.typed, c.range);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
  }
}

TEST_F(TypedNumber, ShownAsTheLanguageWritesThemAndReadBackTheSame) {
  for (double v : {19.5, -0.25, 20.0, 1013.25, 0.1}) {
    SetLanguage("it");
    const std::string it = FormatNumber(v);
    EXPECT_EQ(it.find('.'), std::string::npos) << it;
    EXPECT_EQ(ParseTypedNumber(it, {-2000, 2000, false}).value_or(-1), v) << it;
    SetLanguage("en");
    const std::string en = FormatNumber(v);
    EXPECT_EQ(en.find(','), std::string::npos) << en;
    EXPECT_EQ(ParseTypedNumber(en, {-2000, 2000, false}).value_or(-1), v) << en;
  }
  SetLanguage("it");
  EXPECT_EQ(FormatNumber(19.5), "19,5");
  SetLanguage("en");
  EXPECT_EQ(FormatNumber(19.5), "19.5");
}
