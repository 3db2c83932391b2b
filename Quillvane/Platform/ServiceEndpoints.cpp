/*
 * Checks environment overrides of service addresses against each endpoint's rules. A rejected
 * override is logged, and the built-in address is used instead. Loopback detection serves the
 * endpoints that carry secrets, which accept plain http only to this machine.
 */
#include "ServiceEndpoints.h"

#include "Logging.h"

#include <QHostAddress>

QUILLVANE_LOGGING_CATEGORY(lcServiceEndpoints, "platform", "ServiceEndpoints")

namespace ServiceEndpoints {

QList<ServiceEndpoint> all()
{
    return {modelHost, updateFeed, deepL, anthropic, relay};
}

QUrl resolve(const ServiceEndpoint &endpoint, const QString &override)
{
    if (const QString configured = override.trimmed(); !configured.isEmpty()) {
        // StrictMode rejects malformed text instead of correcting it; the invalid URL then fails
        // isWeb.
        const QUrl url(configured, QUrl::StrictMode);
        const bool isWeb = url.isValid() && !url.host().isEmpty() &&
                           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
        if (isWeb && (!endpoint.carriesSecrets || isSecureTransport(url)))
            return url;
        qCWarning(lcServiceEndpoints, "Ignoring %s for the %s: not an %s address", endpoint.environmentVariable,
                  endpoint.name, endpoint.carriesSecrets ? "https (or loopback http)" : "http(s)");
    }
    return QUrl(QString::fromLatin1(endpoint.defaultAddress));
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host that is not an IP literal, such as a domain name, parses as a null address and is not
    // loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isSecureTransport(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

} // namespace ServiceEndpoints
