/*
 * A table of inputs and expected outputs for TranscriptionOutputFilter::filter, run as one
 * parameterized case per row and named after the row. The rows cover several rules: fillers are
 * removed as whole words in any case, and bracketed text and matching tag blocks are removed. They
 * also pin down how white space is collapsed and trimmed, and how non-ASCII letters, digits,
 * combining marks and format characters affect word boundaries.
 */
#include "Recognition/TranscriptionOutputFilter.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase
{
    const char *name;
    QString input;
    QString expected;
};

class OutputFilter : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(OutputFilter, Cleans)
{
    // The input is printed with the failure, since many rows differ only in invisible characters.
    EXPECT_EQ(TranscriptionOutputFilter::filter(GetParam().input), GetParam().expected)
        << GetParam().input.toStdString();
}

// A few rows pin down matching details. A bracket match runs from the first opener to the first
// closer, so in "((a))" the text "((a)" goes and ")" remains. A hyphen is a boundary, so "uh-huh"
// loses only "uh". After a filler, only one comma or full stop is removed, so "uh,," leaves ",". A
// line break or U+2028 inside brackets keeps them. A tag block needs matching open and close
// names.
const FilterCase kCases[] = {
    {"FillersWithPunctuation", u"Um, so I think uh we should"_qs, u"so I think we should"_qs},
    {"AnyCase", u"UM hello Hmm. there"_qs, u"hello there"_qs},
    {"WholeWordsOnly", u"umbrella and human"_qs, u"umbrella and human"_qs},
    {"HyphenCutsTheWord", u"uh-huh"_qs, u"-huh"_qs},
    {"OneCommaOrFullStopOnly", u"well uh,, fine"_qs, u"well , fine"_qs},
    {"Brackets", u"[BLANK_AUDIO] (music) {noise} hi"_qs, u"hi"_qs},
    {"TwoParentheses", u"(a) text (b)"_qs, u"text"_qs},
    {"NestedNotBalanced", u"((a))"_qs, u")"_qs},
    {"BracketAcrossLinesStays", u"[a\nb]"_qs, u"[a\nb]"_qs},
    {"BracketAcrossUnicodeLineSeparatorStays", u"(a\u2028b)"_qs, u"(a\u2028b)"_qs},
    {"BracketAcrossCarriageReturnStays", u"{a\rb}"_qs, u"{a\rb}"_qs},
    {"TagBlockAcrossLines", u"start <think a=\"1\">x\ny</think> end"_qs, u"start end"_qs},
    {"TagNamesMustMatch", u"<a>x</b>"_qs, u"<a>x</b>"_qs},
    {"LoneOrSelfClosingTagStays", u"<br/> text <p>"_qs, u"<br/> text <p>"_qs},
    {"SingleLineBreakStays", u"one\ntwo"_qs, u"one\ntwo"_qs},
    {"BlankLineCollapses", u"one\n\ntwo"_qs, u"one two"_qs},
    {"TrimsEnds", u"  hello \n"_qs, u"hello"_qs},
    {"TrimsNoBreakSpaceAndNextLine", u"\u00a0hello\u0085"_qs, u"hello"_qs},
    {"Empty", QString(), QString()},
    {"OnlyRemovedMaterial", u"um (cough) uh."_qs, QString()},
    // Accented and other non-ASCII letters are word characters: no filler inside them.
    {"AccentedLetterBefore", u"éuh"_qs, u"éuh"_qs},
    {"CombiningMarkBefore", u"e\u0301uh"_qs, u"e\u0301uh"_qs},
    {"AccentedLetterAfter", u"uhé"_qs, u"uhé"_qs},
    {"CyrillicNeighbour", u"ahжа"_qs, u"ahжа"_qs},
    {"DigitNeighbour", u"hm2"_qs, u"hm2"_qs},
    {"UnicodePunctuationIsABoundary", u"«uh» oui"_qs, u"«» oui"_qs},
    {"FillerBetweenNonAsciiWords", u"café uh thé"_qs, u"café thé"_qs},
    // Vertical tab and NEXT LINE are white space too.
    {"VerticalTabsCollapse", u"one\u000b\u000btwo"_qs, u"one two"_qs},
    {"NextLineCollapsesWithASpace", u"one \u0085two"_qs, u"one two"_qs},
    // Word boundaries look through combining marks and format characters: the character before them decides, and
    // there is no boundary in front of one.
    {"SoftHyphenJoinsTheWord", u"so\u00aduh"_qs, u"so\u00aduh"_qs},
    {"DirectionMarkJoinsTheWord", u"ok\u200euh"_qs, u"ok\u200euh"_qs},
    {"FormatCharacterAfterTheFiller", u"uh\u200b there"_qs, u"uh\u200b there"_qs},
    {"FormatCharacterAfterASpaceStays", u"ok \u200buh there"_qs, u"ok \u200b there"_qs},
    {"LoneCombiningMarkAfterASpace", u"ok \u0301uh there"_qs, u"ok \u0301 there"_qs},
};

// Each row's name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, OutputFilter, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
