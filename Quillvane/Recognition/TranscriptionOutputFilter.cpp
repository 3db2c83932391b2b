#include "TranscriptionOutputFilter.h"

#include "Platform/Logging.h"

#include <QRegularExpression>

#include <array>

QUILLVANE_LOGGING_CATEGORY(lcOutputFilter, "recognition", "TranscriptionOutputFilter")

namespace {

// The patterns follow ICU's regular-expression semantics, which PCRE2 (behind QRegularExpression) differs from:
// - ICU's "." stops at every line terminator, PCRE2's only at "\n";
// - ICU's \s is \p{White_Space}, which holds the vertical tab and U+0085 as well;
// - ICU's \b compares the word-ness of the characters on either side, where letters, marks, digits and connector
//   punctuation are word characters (so the "uh" in "éuh", composed or not, is not a separate word), and it looks
//   through combining marks and format characters (U+200B, U+00AD, U+200E...): there is never a boundary in front
//   of one, and the character before a run of them decides. "a\u00ADuh" is one word; so is "uh\u200B".
const QString kAnyButLineEnd = QStringLiteral("[^\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]");
const QString kWhitespace = QStringLiteral("\\p{White_Space}");
// Word characters, and the characters a boundary looks through.
const QString kWordOrTransparent =
    QStringLiteral("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}\\p{Grapheme_Extend}\\p{Cf}]");
const QString kTransparent = QStringLiteral("[\\p{Grapheme_Extend}\\p{Cf}]");

const QString kTagBlock = QStringLiteral("<([A-Za-z][A-Za-z0-9:_-]*)[^>]*>[\\s\\S]*?</\\1>");
const std::array<QString, 3> kBrackets = {
    QStringLiteral("\\[%1*?\\]").arg(kAnyButLineEnd),
    QStringLiteral("\\(%1*?\\)").arg(kAnyButLineEnd),
    QStringLiteral("\\{%1*?\\}").arg(kAnyButLineEnd),
};
constexpr std::array<const char *, 15> kFillers = {"uh", "um",  "uhm", "umm", "uhh", "uhhh", "ah", "eh",
                                                   "hmm", "hm", "mmm", "mm",  "mh",  "ha",   "ehh"};

// A pattern that does not compile is skipped and the text goes on unchanged.
void replaceAll(QString &text, const QString &pattern, const QString &replacement = {},
                QRegularExpression::PatternOptions options = {})
{
    const QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    if (expression.isValid())
        text.replace(expression, replacement);
}

// Whitespace and newlines: the Z categories, tab and U+000A–U+000D, U+0085.
bool isWhitespaceOrNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x85 || c.category() == QChar::Separator_Space ||
           c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespaceOrNewline(text.at(begin)))
        ++begin;
    while (end > begin && isWhitespaceOrNewline(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString TranscriptionOutputFilter::filter(const QString &text)
{
    qCInfo(lcOutputFilter) << "🧹 Filtering hallucinations and filler words";

    QString result = text;
    replaceAll(result, kTagBlock);
    for (const QString &pattern : kBrackets)
        replaceAll(result, pattern);
    for (const char *filler : kFillers) {
        // PCRE2 has no look-behind of open length, so the run of marks and format characters in front of the word
        // is matched and put back; the character before it must not be a word character.
        const QString word = QRegularExpression::escape(QString::fromLatin1(filler));
        const QString pattern =
            QStringLiteral("(?<!%1)(%2*+)%3(?!%1)[,.]?").arg(kWordOrTransparent, kTransparent, word);
        replaceAll(result, pattern, QStringLiteral("\\1"), QRegularExpression::CaseInsensitiveOption);
    }
    replaceAll(result, kWhitespace + QStringLiteral("{2,}"), QStringLiteral(" "));
    result = trimmed(result);

    if (result == text)
        qCInfo(lcOutputFilter) << "✅ No hallucinations or filler words found";
    else
        qCInfo(lcOutputFilter) << "✅ Removed hallucinations and filler words";
    return result;
}
