/*
 * Keeps numeric totals in the settings as Base64 text. The entry's name and its value are each
 * placed between two copies of a device identifier, UTF-8 encoded and Base64 encoded, so reading
 * them back needs the same identifier. deviceIdentifier() picks and caches that identifier, and
 * encode()/decode() wrap and unwrap text with it. writeEntry()/readEntry() apply these to one
 * settings entry, while doubleText/integerText and parseDouble/parseInteger turn totals into
 * locale-independent text and back. Any entry that is missing, undecodable or unparsable reads as
 * 0.
 */
#include "Obfuscator.h"

#include "Platform/DeviceSerialSource.h"
#include "Platform/SettingsStore.h"

#include <QStringDecoder>
#include <QUuid>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

bool isBase64Letter(char c)
{
    // Only the standard alphabet counts, so the URL-safe "-" and "_" are rejected.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// RFC 4648 with "=" padding and nothing else: no white space, no missing padding, no padding inside.
std::optional<QByteArray> strictBase64(const QString &text)
{
    const QByteArray bytes = text.toLatin1(); // anything beyond Latin-1 becomes "?", not a Base64 letter
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    qsizetype letters = bytes.size();
    // Strips at most two trailing "=". "QQ==" keeps the letters "QQ". With "Q===" the count stops
    // at 2, and the "=" left at index 1 then fails the letter check.
    while (letters > 0 && bytes.size() - letters < 2 && bytes.at(letters - 1) == '=')
        --letters;
    for (qsizetype i = 0; i < letters; ++i)
        if (!isBase64Letter(bytes.at(i)))
            return std::nullopt;
    return QByteArray::fromBase64(bytes);
}

locale_t cLocale()
{
    // Built once and reused, so strtod_l reads "." as the decimal point whatever the user's locale
    // is.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

Obfuscator::Obfuscator(SettingsStore &store, const DeviceSerialSource &serial)
    : m_store(store)
    , m_serial(serial)
{
}

QString Obfuscator::deviceIdentifier()
{
    // Cached for this object's life, so every encode and decode in it uses one identifier.
    if (m_deviceIdentifier)
        return *m_deviceIdentifier;
    // The platform serial comes first. One that is empty or only white space falls through to the
    // stored identifier.
    if (const auto serial = m_serial.platformSerialNumber()) {
        const QString trimmed = serial->trimmed();
        if (!trimmed.isEmpty()) {
            m_deviceIdentifier = trimmed;
            return trimmed;
        }
    }
    // Used as stored, the empty text included.
    if (const auto stored = m_store.value(SettingsKeys::deviceIdentifier)) {
        m_deviceIdentifier = *stored;
        return *stored;
    }
    // When there is no serial and none stored, a new upper-case UUID without braces is created and
    // saved, so later runs find the same one.
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_store.setValue(SettingsKeys::deviceIdentifier, created);
    m_deviceIdentifier = created;
    return created;
}

QString Obfuscator::encode(const QString &text)
{
    const QString identifier = deviceIdentifier();
    // Base64 output is ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1((identifier + text + identifier).toUtf8().toBase64());
}

std::optional<QString> Obfuscator::decode(const QString &stored)
{
    const auto bytes = strictBase64(stored);
    if (!bytes)
        return std::nullopt;
    // ConvertInitialBom keeps a leading U+FEFF as a character, as encode() wrote it. Without it
    // the decoder would drop the BOM and startsWith() could fail.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError())
        return std::nullopt;

    // Code unit for code unit, as encode() joined them. By user-perceived characters, an identifier that begins
    // with a combining mark (or ends with a prepended one) fuses with the text beside it, and nothing would match.
    const QString identifier = deviceIdentifier();
    // Text written under another identifier fails here and so reads as 0.
    if (!text.startsWith(identifier) || !text.endsWith(identifier))
        return std::nullopt;
    const qsizetype n = identifier.size();
    // For example, with identifier "AB" and text "ABA", both ends match, but 3 - 2 = 1 is less
    // than 2.
    if (text.size() - n < n) // the two copies overlap
        return QString();
    return text.mid(n, text.size() - 2 * n);
}

void Obfuscator::writeStoredTotal(const NumberSetting &key, double value)
{
    // The plain setting's own name becomes the entry key, encoded by entryKey().
    writeEntry(SettingsStore::nameOf(key), doubleText(value));
}

void Obfuscator::writeStoredTotal(const IntegerSetting &key, qint64 value)
{
    writeEntry(SettingsStore::nameOf(key), integerText(value));
}

double Obfuscator::readStoredTotal(const NumberSetting &key)
{
    const auto text = readEntry(SettingsStore::nameOf(key));
    // A missing entry, a failed decode and unparsable text all give 0.0.
    return text ? parseDouble(*text).value_or(0.0) : 0.0;
}

qint64 Obfuscator::readStoredTotal(const IntegerSetting &key)
{
    const auto text = readEntry(SettingsStore::nameOf(key));
    return text ? parseInteger(*text).value_or(0) : 0;
}

bool Obfuscator::sync()
{
    return m_store.sync();
}

// The key depends on the identifier as well, so after the identifier changes no earlier entry is
// found.
QString Obfuscator::entryKey(const QString &name)
{
    return settingsName(encode(name));
}

QString Obfuscator::settingsName(const QString &encodedName)
{
    QString name = encodedName;
    // "%" is escaped first, so the "%" of each "%2F" inserted next is not doubled into "%252F".
    name.replace(QLatin1Char('%'), QLatin1String("%25"));
    name.replace(QLatin1Char('/'), QLatin1String("%2F"));
    return name;
}

void Obfuscator::writeEntry(const QString &name, const QString &valueText)
{
    m_store.setValue(entryKey(name), encode(valueText));
}

std::optional<QString> Obfuscator::readEntry(const QString &name)
{
    const auto stored = m_store.string(entryKey(name));
    if (!stored)
        return std::nullopt;
    return decode(*stored);
}

QString Obfuscator::doubleText(double value)
{
    char buffer[64];
    // std::to_chars writes the shortest text that reads back to the same double. For example, 3.0
    // becomes "3", and 1e20 becomes "1e+20".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Only digits (and a sign) means an integral value written without a point or an exponent.
    bool integral = true;
    for (const QChar c : text)
        integral = integral && (c.isDigit() || c == QLatin1Char('-'));
    // "3" becomes "3.0", while "1e+20", "inf" and "nan" stay as they are.
    if (integral)
        text += QLatin1String(".0");
    return text;
}

QString Obfuscator::integerText(qint64 value)
{
    // Plain decimal digits with an optional "-", whatever the locale.
    return QString::number(value);
}

std::optional<double> Obfuscator::parseDouble(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // strtod would skip leading white space, so " 5" is rejected here instead.
    switch (bytes.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case '\0':
        return std::nullopt;
    default:
        break;
    }
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // Any trailing character makes the text invalid: "5x" fails, and so does a "5" followed by an
    // embedded NUL.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<qint64> Obfuscator::parseInteger(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // An empty text, or a sign with no digits after it, is rejected.
    if (i == text.size())
        return std::nullopt;
    // The negative limit is 2^63, one more than qint64's maximum, so the minimum value can be
    // parsed.
    const quint64 limit =
        negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        // Only ASCII digits are allowed, and other Unicode digits are rejected.
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // magnitude * 10 + digit stays at or below limit exactly when magnitude <= (limit - digit)
        // / 10. With limit 9223372036854775807 and magnitude 922337203685477580, the digit 7
        // passes (bound 922337203685477580), while 8 fails (bound 922337203685477579).
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // 2^63 cannot be negated as a qint64, so the minimum is returned directly.
    return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}
