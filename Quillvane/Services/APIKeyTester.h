#pragma once

#include "APIService.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
struct ServiceAddresses;

// How long each key test waits for the service's answer.
struct APIKeyTestTimeouts
{
    std::chrono::milliseconds deepL{10000};
    std::chrono::milliseconds anthropic{15000};
};

// The live tests of a key, one request to the service each. A test never reports an error: no network, a time-out
// and an unexpected answer all read as an invalid key. Main thread only (the network manager's).
class APIKeyTester : public QObject
{
    Q_OBJECT

public:
    using Timeouts = APIKeyTestTimeouts;
    using Verdict = std::function<void(bool valid)>;

    // Keeps DeepL's and Anthropic's addresses.
    APIKeyTester(QNetworkAccessManager &network, const ServiceAddresses &addresses, Timeouts timeouts = {},
                 QObject *parent = nullptr);

    // The verdict comes later, on this thread, once; never before the call returns.
    void test(APIService service, const QString &key, Verdict verdict);
    // DeepL's usage query: valid on status 200 only.
    void testDeepLKey(const QString &key, Verdict verdict);
    // A one-word Messages request: valid on status 200 or 400 (a key that was accepted, with a request the service
    // found wanting).
    void testAnthropicKey(const QString &key, Verdict verdict);

private:
    void answerLater(Verdict verdict, bool valid);

    QNetworkAccessManager &m_network;
    Timeouts m_timeouts;
    QUrl m_deepL;
    QUrl m_anthropic;
};
