#include "ServiceAddresses.h"

#include "ServiceEndpoints.h"

#include <QByteArrayView>

namespace {

// The member that holds an endpoint's address (null for one outside the table); endpoints are told apart by their
// variable, which is unique.
QUrl ServiceAddresses::*memberFor(const ServiceEndpoint &endpoint)
{
    const struct
    {
        const ServiceEndpoint &endpoint;
        QUrl ServiceAddresses::*member;
    } members[] = {
        {ServiceEndpoints::modelHost, &ServiceAddresses::modelHost},
        {ServiceEndpoints::updateFeed, &ServiceAddresses::updateFeed},
        {ServiceEndpoints::deepL, &ServiceAddresses::deepL},
        {ServiceEndpoints::anthropic, &ServiceAddresses::anthropic},
        {ServiceEndpoints::relay, &ServiceAddresses::relay},
    };
    for (const auto &entry : members) {
        if (QByteArrayView(entry.endpoint.environmentVariable) == QByteArrayView(endpoint.environmentVariable))
            return entry.member;
    }
    return nullptr;
}

template <class Address> ServiceAddresses resolveAll(Address address)
{
    ServiceAddresses addresses;
    for (const ServiceEndpoint &endpoint : ServiceEndpoints::all()) {
        const auto member = memberFor(endpoint);
        Q_ASSERT(member); // every endpoint of the table has its member
        if (member)
            addresses.*member = address(endpoint);
    }
    return addresses;
}

} // namespace

ServiceAddresses ServiceAddresses::fromEnvironment()
{
    return resolveAll([](const ServiceEndpoint &endpoint) {
        return ServiceEndpoints::resolve(endpoint, qEnvironmentVariable(endpoint.environmentVariable));
    });
}

QUrl ServiceAddresses::address(const ServiceEndpoint &endpoint) const
{
    const auto member = memberFor(endpoint);
    return member ? this->*member : QUrl();
}
