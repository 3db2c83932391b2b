#pragma once

#include <QUrl>

struct ServiceEndpoint;

// Where each outside service is asked, decided once: the application root reads the environment's overrides at
// launch (fromEnvironment) and hands this to every object that asks a service, which keeps what it needs. Nothing
// else reads an address from the environment. Tests build one that points at their loopback peers, naming only the
// addresses they need ({.deepL = peer.baseUrl()}); a service left without one is never reached.
struct ServiceAddresses
{
    QUrl modelHost{};  // the speech model files
    QUrl updateFeed{}; // from the environment only; empty: the setting "UpdateFeedURL" decides
    QUrl deepL{};
    QUrl anthropic{};
    QUrl relay{}; // the relay's translate address; empty: there is no relay

    // The built-in addresses with the overrides the environment holds now, each checked as
    // ServiceEndpoints::resolve() checks it. The root's one read.
    static ServiceAddresses fromEnvironment();

    // The address of an endpoint of ServiceEndpoints' table.
    QUrl address(const ServiceEndpoint &endpoint) const;
};
