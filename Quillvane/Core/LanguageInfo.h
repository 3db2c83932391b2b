#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One language the user can pick: the spoken language of a dictation or the target of translation.
struct LanguageInfo
{
    QString code;
    QString englishName;
    std::optional<QString> nativeName;

    bool operator==(const LanguageInfo &) const = default;
    QString id() const { return code; }

    // "code" and "englishName" are required strings; "nativeName" is an optional string (null reads as none).
    static std::optional<LanguageInfo> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    static inline const QString kResourcePath = QStringLiteral(":/WhisperLanguages.json");

    // The bundled list sorted by English name in the user's collation (case-insensitive, stable), or the built-in
    // list when the resource is missing, unreadable or has any bad element. Never fails.
    static QList<LanguageInfo> loadWhisperLanguages(const QString &resourcePath = kResourcePath);
    static QList<LanguageInfo> fallbackLanguages();
    // The first language of the list whose code is exactly this one.
    static std::optional<LanguageInfo> find(const QString &code, const QList<LanguageInfo> &languages);
};

size_t qHash(const LanguageInfo &info, size_t seed = 0);
