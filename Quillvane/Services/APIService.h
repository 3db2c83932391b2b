#pragma once

#include "Core/RawValueEnum.h"

// An outside service that works with the user's own key. The raw value is the key's service name in the secret
// store.
class APIService : public RawValueEnum<APIService>
{
public:
    enum Value { deepl, anthropic };
    static constexpr const char *kRawValues[] = {"com.quillvane.api.deepl", "com.quillvane.api.anthropic"};

    constexpr APIService(Value value = deepl)
        : m_value(value)
    {
    }
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    // "DeepL" or "Anthropic", as the preferences window shows it.
    QString displayName() const;

private:
    Value m_value;
};
