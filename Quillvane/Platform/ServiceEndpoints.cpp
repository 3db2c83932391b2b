#include "ServiceEndpoints.h"

#include "Logging.h"

QUILLVANE_LOGGING_CATEGORY(lcServiceEndpoints, "platform", "ServiceEndpoints")

namespace ServiceEndpoints {

QList<ServiceEndpoint> all()
{
    return {modelHost, updateFeed, deepL, anthropic, relay};
}

QString override(const ServiceEndpoint &endpoint)
{
    return qEnvironmentVariable(endpoint.environmentVariable).trimmed();
}

QUrl url(const ServiceEndpoint &endpoint)
{
    if (const QString configured = override(endpoint); !configured.isEmpty()) {
        const QUrl url(configured, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
            !url.host().isEmpty())
            return url;
        qCWarning(lcServiceEndpoints, "Ignoring %s for the %s: not an http(s) address", endpoint.environmentVariable,
                  endpoint.name);
    }
    return QUrl(QString::fromLatin1(endpoint.defaultAddress));
}

} // namespace ServiceEndpoints
