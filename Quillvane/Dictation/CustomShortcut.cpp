#include "CustomShortcut.h"

#include "Platform/SettingsStore.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr std::array<CustomShortcut, 7> kReserved = {{
    {12, CustomShortcut::cmdKey},                             // Q
    {13, CustomShortcut::cmdKey},                             // W
    {4, CustomShortcut::cmdKey},                              // H
    {4, CustomShortcut::cmdKey | CustomShortcut::optionKey},  // Alt-H
    {46, CustomShortcut::cmdKey},                             // M
    {48, CustomShortcut::cmdKey},                             // Tab
    {49, CustomShortcut::cmdKey},                             // Space
}};

const QHash<quint32, QString> &keyNames()
{
    static const QHash<quint32, QString> names = [] {
        QHash<quint32, QString> map;
        constexpr std::array<quint32, 26> letters = {0,  11, 8,  2,  14, 3,  5,  4, 34, 38, 40, 37, 46,
                                                     45, 31, 35, 12, 15, 1,  17, 32, 9, 13, 7,  16, 6};
        for (std::size_t i = 0; i < letters.size(); ++i)
            map.insert(letters[i], QString(QChar(char16_t(u'A' + i))));
        constexpr std::array<quint32, 10> digits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (std::size_t i = 0; i < digits.size(); ++i)
            map.insert(digits[i], QString(QChar(char16_t(u'0' + i))));
        constexpr std::array<quint32, 12> functionKeys = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
        for (std::size_t i = 0; i < functionKeys.size(); ++i)
            map.insert(functionKeys[i], QStringLiteral("F%1").arg(i + 1));
        const std::pair<quint32, const char16_t *> named[] = {
            {49, u"Space"}, {36, u"Return"}, {48, u"Tab"}, {51, u"Delete"}, {53, u"Escape"},
            {126, u"↑"},    {125, u"↓"},     {123, u"←"},  {124, u"→"},
        };
        for (const auto &[code, name] : named)
            map.insert(code, QString::fromUtf16(name));
        return map;
    }();
    return names;
}

std::optional<quint32> uint32Member(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 || number > 4294967295.0)
        return std::nullopt;
    return static_cast<quint32>(number);
}

std::optional<CustomShortcut> loadFrom(const SettingsStore &store, const char *key)
{
    const auto data = store.data(QString::fromLatin1(key));
    if (!data)
        return std::nullopt;
    return CustomShortcut::fromJson(*data);
}

} // namespace

CustomShortcut CustomShortcut::load()
{
    return load(SettingsStore::standard());
}

CustomShortcut CustomShortcut::load(const SettingsStore &store)
{
    return loadFrom(store, kDictationKey).value_or(defaultShortcut());
}

std::optional<CustomShortcut> CustomShortcut::loadTranslate()
{
    return loadTranslate(SettingsStore::standard());
}

std::optional<CustomShortcut> CustomShortcut::loadTranslate(const SettingsStore &store)
{
    return loadFrom(store, kTranslateKey);
}

void CustomShortcut::save() const
{
    save(SettingsStore::standard());
}

void CustomShortcut::save(SettingsStore &store) const
{
    store.setValue(QString::fromLatin1(kDictationKey), toJson());
}

void CustomShortcut::saveTranslate() const
{
    saveTranslate(SettingsStore::standard());
}

void CustomShortcut::saveTranslate(SettingsStore &store) const
{
    store.setValue(QString::fromLatin1(kTranslateKey), toJson());
}

QByteArray CustomShortcut::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("keyCode"), qint64(keyCode));
    object.insert(QStringLiteral("modifiers"), qint64(modifiers));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CustomShortcut> CustomShortcut::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto code = uint32Member(object, "keyCode");
    const auto mods = uint32Member(object, "modifiers");
    if (!code || !mods)
        return std::nullopt;
    return CustomShortcut(*code, *mods);
}

QString CustomShortcut::displayString() const
{
    QString text;
    if (modifiers & controlKey)
        text += QChar(0x2303);
    if (modifiers & optionKey)
        text += QChar(0x2325);
    if (modifiers & shiftKey)
        text += QChar(0x21E7);
    if (modifiers & cmdKey)
        text += QChar(0x2318);
    if (const auto name = keyName(keyCode))
        text += *name;
    return text;
}

bool CustomShortcut::isReserved() const
{
    for (const CustomShortcut &reserved : kReserved) {
        if (reserved == *this)
            return true;
    }
    return false;
}

std::optional<QString> CustomShortcut::keyName(quint32 keyCode)
{
    const auto &names = keyNames();
    const auto it = names.constFind(keyCode);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}
