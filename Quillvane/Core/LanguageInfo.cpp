/*
 * Reads and writes language entries as JSON objects, and loads the bundled language list, falling
 * back to a fixed built-in list whenever the resource cannot be read or any entry is malformed.
 * loadWhisperLanguages runs fromJson over every array element and then sorts the result, while
 * toJson writes entries in the shape fromJson accepts. find and qHash serve lookups in these
 * lists.
 */
#include "LanguageInfo.h"

#include <QCollator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>

std::optional<LanguageInfo> LanguageInfo::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue code = object.value(QLatin1String("code"));
    const QJsonValue englishName = object.value(QLatin1String("englishName"));
    const QJsonValue nativeName = object.value(QLatin1String("nativeName"));
    if (!code.isString() || !englishName.isString())
        return std::nullopt;
    LanguageInfo info{code.toString(), englishName.toString(), std::nullopt};
    if (nativeName.isString())
        info.nativeName = nativeName.toString();
    else if (!nativeName.isUndefined() && !nativeName.isNull())
        return std::nullopt;
    return info;
}

QJsonObject LanguageInfo::toJson() const
{
    QJsonObject object{{QStringLiteral("code"), code}, {QStringLiteral("englishName"), englishName}};
    // An absent name is omitted rather than written as null, and fromJson reads a missing member
    // back as none.
    if (nativeName)
        object.insert(QStringLiteral("nativeName"), *nativeName);
    return object;
}

QList<LanguageInfo> LanguageInfo::loadWhisperLanguages(const QString &resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return fallbackLanguages();
    // Malformed JSON yields a null document, which fails isArray and so also falls back.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return fallbackLanguages();

    QList<LanguageInfo> languages;
    for (const QJsonValue &element : document.array()) {
        auto info = fromJson(element);
        // One bad element discards the whole file rather than keeping a partial list.
        if (!info)
            return fallbackLanguages();
        languages.append(std::move(*info));
    }

    // Sorting uses the default locale at the time of the call. stable_sort keeps file order for
    // names that compare equal, for example two case variants of the same name.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(languages.begin(), languages.end(), [&collator](const LanguageInfo &a, const LanguageInfo &b) {
        return collator.compare(a.englishName, b.englishName) < 0;
    });
    return languages;
}

QList<LanguageInfo> LanguageInfo::fallbackLanguages()
{
    return {
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English")},
        {QStringLiteral("fr"), QStringLiteral("French"), QStringLiteral("Français")},
        {QStringLiteral("es"), QStringLiteral("Spanish"), QStringLiteral("Español")},
        {QStringLiteral("de"), QStringLiteral("German"), QStringLiteral("Deutsch")},
        {QStringLiteral("it"), QStringLiteral("Italian"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese"), QStringLiteral("Português")},
        {QStringLiteral("ko"), QStringLiteral("Korean"), QStringLiteral("한국어")},
        {QStringLiteral("ja"), QStringLiteral("Japanese"), QStringLiteral("日本語")},
        {QStringLiteral("zh"), QStringLiteral("Chinese"), QStringLiteral("中文")},
    };
}

std::optional<LanguageInfo> LanguageInfo::find(const QString &code, const QList<LanguageInfo> &languages)
{
    // This is a linear scan, so if a code appears twice, later duplicates are never returned.
    for (const LanguageInfo &language : languages) {
        if (language.code == code)
            return language;
    }
    return std::nullopt;
}

size_t qHash(const LanguageInfo &info, size_t seed)
{
    // has_value is hashed as well, so an absent name and an empty name hash differently, matching
    // operator==, which tells them apart.
    return qHashMulti(seed, info.code, info.englishName, info.nativeName.value_or(QString()), info.nativeName.has_value());
}
