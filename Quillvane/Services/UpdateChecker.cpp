/*
 * Checks the update feed. check() picks the feed address (the given override, else the trimmed
 * setting) and accepts only https or loopback http. It then either queues an early result through
 * finishLater or sends one GET through the shared network manager. The reply is capped in size
 * while it downloads; once finished, handleReply turns it into a Result that holds either a
 * failure reason or the feed's version compared with this build's. m_reply and m_pendingResult
 * together mark a check in flight, so check() does nothing while either is set.
 */
#include "UpdateChecker.h"

#include "Platform/ServiceAddresses.h"
#include "Platform/ServiceEndpoints.h"
#include "Platform/SettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace UpdateFeed {

std::optional<QList<quint32>> parseVersion(const QString &version)
{
    // The whole string: "$" would also accept a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+)*")));
    if (!pattern.match(version).hasMatch())
        return std::nullopt;
    QList<quint32> components;
    // Once the pattern has matched, every part is a non-empty run of digits, so toUInt fails only
    // on overflow, as with "4294967296".
    for (const QString &part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const quint32 value = part.toUInt(&ok);
        if (!ok) // more than 32 bits
            return std::nullopt;
        components.append(value);
    }
    return components;
}

std::optional<int> compareVersions(const QString &a, const QString &b)
{
    const auto left = parseVersion(a);
    const auto right = parseVersion(b);
    if (!left || !right)
        return std::nullopt;
    // The comparison runs to the longer list, and value(i, 0) makes a missing component 0. So
    // "1.10" against "1.9" gives 10 > 9 and returns 1, and "1.2" against "1.2.0" reaches the end
    // and returns 0.
    for (qsizetype i = 0; i < qMax(left->size(), right->size()); ++i) {
        const quint32 x = left->value(i, 0);
        const quint32 y = right->value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<Entry> parse(const QByteArray &json, QString *error)
{
    // fail writes the reason only when the caller gave a pointer, and it always yields nothing, so
    // each rejection is a single return.
    const auto fail = [error](const QString &reason) -> std::optional<Entry> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // This is checked before isObject, so an invalid document reports the parser's own message
    // rather than "not an object".
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("it is not valid JSON (%1)").arg(parseError.errorString()));
    if (!document.isObject())
        return fail(QStringLiteral("it is not a JSON object"));
    const QJsonObject object = document.object();

    const QJsonValue version = object.value(QStringLiteral("latestVersion"));
    if (!version.isString() || !parseVersion(version.toString()))
        return fail(QStringLiteral("“latestVersion” is not a version number such as 1.2.3"));

    // The page is only ever opened in the browser, and only a secure web page is worth opening.
    const QJsonValue page = object.value(QStringLiteral("pageUrl"));
    // The URL is built before the type is checked; a non-string member gives an empty string here,
    // and page.isString() rejects it below.
    const QUrl pageUrl(page.toString(), QUrl::StrictMode);
    // An address needs a host, so "https:" or "https:/path" is rejected even though its scheme
    // matches.
    if (!page.isString() || !pageUrl.isValid() || pageUrl.scheme() != QLatin1String("https") ||
        pageUrl.host().isEmpty())
        return fail(QStringLiteral("“pageUrl” is not an https:// address"));

    return Entry{version.toString(), pageUrl};
}

} // namespace UpdateFeed

namespace {

// The feed address, or nothing with the reason. Plain http is accepted only on this machine (a local mirror, or a
// test's server): over the network an answer could be forged.
std::optional<QUrl> feedUrl(const QString &address, QString *error)
{
    // StrictMode leaves a malformed address invalid instead of repairing it, so isValid below
    // turns it away.
    const QUrl url(address, QUrl::StrictMode);
    const bool secure = url.scheme() == QLatin1String("https");
    const bool local = url.scheme() == QLatin1String("http") && ServiceEndpoints::isLoopbackHost(url.host());
    if (url.isValid() && !url.host().isEmpty() && (secure || local))
        return url;
    *error = QStringLiteral("The update feed address “%1” is not an https:// address.").arg(address);
    return std::nullopt;
}

} // namespace

// The override is copied once, so later changes to addresses are not seen.
UpdateChecker::UpdateChecker(SettingsStore &settings, QNetworkAccessManager &network, const ServiceAddresses &addresses,
                             const QString &currentVersion, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_feedOverride(addresses.updateFeed)
    , m_currentVersion(currentVersion)
    , m_network(network)
{
}

UpdateChecker::~UpdateChecker()
{
    // A check cut short by quitting reports nothing: whoever listens may be half gone already.
    // The reply belongs to the shared network manager, so it is let go here.
    if (m_reply) {
        // The disconnect comes before abort, so a finished signal that aborting may raise never
        // reaches handleReply.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QString UpdateChecker::feedAddress() const
{
    // Whenever the override is set it wins. A setting made only of spaces trims to empty and
    // counts as none.
    if (!m_feedOverride.isEmpty())
        return m_feedOverride.toString(QUrl::FullyEncoded);
    return m_settings.value(SettingsKeys::updateFeedURL).trimmed();
}

QString UpdateChecker::settingsFileName() const
{
    return m_settings.fileName();
}

void UpdateChecker::check()
{
    // A running request, or a result already queued, will emit finished on its own, so this call
    // adds nothing.
    if (isChecking() || m_pendingResult)
        return;
    const QString address = feedAddress();
    if (address.isEmpty()) {
        Result result;
        result.outcome = Outcome::notConfigured;
        result.currentVersion = m_currentVersion;
        // Even this early answer goes through the event loop, so finished() still comes after
        // check() returns.
        finishLater(result);
        return;
    }
    QString error;
    const auto url = feedUrl(address, &error);
    if (!url) {
        finishLater(failure(error));
        return;
    }
    start(*url);
}

void UpdateChecker::start(const QUrl &feed)
{
    QNetworkRequest request(feed);
    // When the timeout fires, Qt aborts the reply with OperationCanceledError, which handleReply
    // reports as no answer in time.
    request.setTransferTimeout(kTimeoutMs);
    // Redirects may not leave https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quillvane/%1").arg(m_currentVersion));
    request.setRawHeader("Accept", "application/json");
    m_reply = m_network.get(request);
    QNetworkReply *reply = m_reply;
    // total is -1 when the length is unknown, so received alone then catches a long body. A
    // Content-Length of 70000 (more than 65536) aborts at the first progress report.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > kMaxFeedBytes || total > kMaxFeedBytes) {
            // The flag tells a size abort apart from a timeout, because both end in
            // OperationCanceledError.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &UpdateChecker::handleReply);
}

void UpdateChecker::handleReply()
{
    QNetworkReply *reply = m_reply;
    // m_reply is cleared first, so isChecking() is false while listeners of finished run and may
    // start another check.
    m_reply = nullptr;
    if (!reply)
        return;
    // The reply is deleted later rather than now, because this runs inside the reply's own
    // finished signal.
    reply->deleteLater();

    // The status is 0 when no HTTP answer arrived, so connection errors and timeouts fall through
    // to the error checks below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->property("tooLarge").toBool()) {
        emit finished(failure(QStringLiteral("The update feed is larger than %1 KB, so it is not an update feed.")
                                  .arg(kMaxFeedBytes / 1024)));
        return;
    }
    // This comes before the error checks, so a 404 shows its status instead of Qt's generic error
    // text.
    if (status != 0 && status != 200) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        emit finished(failure(QStringLiteral("The update server answered with status %1%2.")
                                  .arg(status)
                                  .arg(reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason))));
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        emit finished(failure(QStringLiteral("The update server did not answer in time.")));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        emit finished(failure(QStringLiteral("The update server could not be reached: %1").arg(reply->errorString())));
        return;
    }

    QString error;
    const auto entry = UpdateFeed::parse(reply->readAll(), &error);
    if (!entry) {
        emit finished(failure(QStringLiteral("The update feed could not be read: %1.").arg(error)));
        return;
    }
    // The feed "0.2.0" against the build "0.2" compares 0 and gives upToDate; "0.10" against "0.9"
    // gives updateAvailable.
    Result result;
    result.currentVersion = m_currentVersion;
    result.latestVersion = entry->latestVersion;
    result.pageUrl = entry->pageUrl;
    // This build's own version always parses; an unparsable one would be a packaging fault, and offering the feed's
    // version is the safer answer then.
    result.outcome = UpdateFeed::compareVersions(entry->latestVersion, m_currentVersion).value_or(1) > 0
                         ? Outcome::updateAvailable
                         : Outcome::upToDate;
    emit finished(result);
}

void UpdateChecker::finishLater(Result result)
{
    // The flag keeps check() idle until the queued lambda runs. The result is captured by value.
    m_pendingResult = true;
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            m_pendingResult = false;
            emit finished(result);
        },
        Qt::QueuedConnection);
}

UpdateChecker::Result UpdateChecker::failure(const QString &error) const
{
    // latestVersion and pageUrl stay empty on failure.
    Result result;
    result.outcome = Outcome::failed;
    result.currentVersion = m_currentVersion;
    result.error = error;
    return result;
}
