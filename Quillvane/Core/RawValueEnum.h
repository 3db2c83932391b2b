#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <iterator>
#include <optional>

// Common behaviour of the enumerations that are known by a string raw value: construction from the exact raw value,
// the list of all cases in declaration order, and hashing by raw value. Equality is that of the case (which Derived
// converts to), so exactly when the raw values are equal.
//
// Derived declares `enum Value`, a constexpr constructor from it, `value()`, and
// `static constexpr const char *kRawValues[]` (UTF-8, in declaration order).
template <typename Derived>
class RawValueEnum
{
public:
    QString rawValue() const { return QString::fromUtf8(Derived::kRawValues[index()]); }
    // Identity for lists.
    QString id() const { return rawValue(); }

    // Exact, case-sensitive match; nothing is trimmed.
    static std::optional<Derived> fromRawValue(QStringView raw)
    {
        for (int i = 0; i < count(); ++i) {
            if (raw == QString::fromUtf8(Derived::kRawValues[i]))
                return Derived(static_cast<typename Derived::Value>(i));
        }
        return std::nullopt;
    }

    static QList<Derived> allCases()
    {
        QList<Derived> cases;
        for (int i = 0; i < count(); ++i)
            cases.append(Derived(static_cast<typename Derived::Value>(i)));
        return cases;
    }

    friend size_t qHash(const Derived &v, size_t seed = 0) { return ::qHash(v.rawValue(), seed); }

private:
    static constexpr int count() { return int(std::size(Derived::kRawValues)); }
    int index() const { return static_cast<int>(static_cast<const Derived *>(this)->value()); }
};
