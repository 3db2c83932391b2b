/*
 * Gives the name the preferences window shows for each service value.
 */
#include "APIService.h"

QString APIService::displayName() const
{
    switch (m_value) {
    case deepl:
        return QStringLiteral("DeepL");
    case anthropic:
        return QStringLiteral("Anthropic");
    }
    return {};
}
