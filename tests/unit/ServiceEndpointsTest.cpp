/*
 * Tests how ServiceAddresses::fromEnvironment gives each service endpoint an address: its built-in
 * default, unless an environment variable names a usable http(s) address. Overrides are trimmed of
 * surrounding spaces; empty, unset or unusable values fall back to the default. Endpoints that
 * send a key accept only https, or plain http to a loopback host, while the others also take plain
 * http. Each case runs inside its own TemporaryEnvironment, so variables set for one case do not
 * leak into the next.
 */
#include "Platform/ServiceEndpoints.h"
#include "Platform/ServiceAddresses.h"
#include "support/TemporaryEnvironment.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// A test or a mirror points a service elsewhere through the environment, read once at launch; anything but an
// http(s) address is ignored, so a typo never turns into requests to nowhere.
TEST(ServiceEndpointsTest, TheEnvironmentOverridesTheBuiltInAddress)
{
    // Unset and empty both fall back; so do a non-http scheme, text that is no URL, and a scheme
    // with no host, while surrounding spaces are trimmed.
    const struct
    {
        const char *environment; // nullptr: unset
        const char *url;
    } cases[] = {
        {nullptr, "https://huggingface.co"},
        {"", "https://huggingface.co"},
        {"http://127.0.0.1:4567", "http://127.0.0.1:4567"},
        {" https://mirror.example/models ", "https://mirror.example/models"},
        {"ftp://mirror.example", "https://huggingface.co"},
        {"not an address", "https://huggingface.co"},
        {"https://", "https://huggingface.co"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "(unset)");
        // A fresh environment per case puts the variable back as it was once the case ends.
        TemporaryEnvironment env;
        // Set first in any case, so the environment restores the variable afterwards.
        env.setEnv(ServiceEndpoints::modelHost.environmentVariable, c.environment ? c.environment : "");
        // Setting then unsetting makes the variable truly absent rather than empty.
        if (!c.environment)
            qunsetenv(ServiceEndpoints::modelHost.environmentVariable);
        EXPECT_EQ(ServiceAddresses::fromEnvironment().modelHost, QUrl(QString::fromLatin1(c.url)));
    }
}

// Every variable set to empty forces every endpoint to its default, and an endpoint with no
// built-in address gets an empty one. The set's size matching the endpoint count shows no two
// endpoints share a variable.
TEST(ServiceEndpointsTest, ServicesWithoutABuiltInAddressHaveNone)
{
    TemporaryEnvironment env;
    QSet<QString> variables;
    for (const ServiceEndpoint &endpoint : ServiceEndpoints::all()) {
        variables.insert(QString::fromLatin1(endpoint.environmentVariable));
        env.setEnv(endpoint.environmentVariable, "");
    }
    const ServiceAddresses addresses = ServiceAddresses::fromEnvironment();
    for (const ServiceEndpoint &endpoint : ServiceEndpoints::all()) {
        EXPECT_EQ(addresses.address(endpoint), QUrl(QString::fromLatin1(endpoint.defaultAddress))) << endpoint.name;
        EXPECT_EQ(addresses.address(endpoint).isEmpty(), QByteArray(endpoint.defaultAddress).isEmpty())
            << endpoint.name;
    }
    EXPECT_EQ(variables.size(), ServiceEndpoints::all().size());
    // The update feed has no default; an override, trimmed, is its only source.
    EXPECT_TRUE(addresses.updateFeed.isEmpty());
    env.setEnv(ServiceEndpoints::updateFeed.environmentVariable, "  https://feed.example/feed.json ");
    EXPECT_EQ(ServiceAddresses::fromEnvironment().updateFeed, QUrl("https://feed.example/feed.json"));
}

// Keys and tokens never travel in the clear: an override of a service that gets one must be https, or http to a
// loopback peer.
TEST(ServiceEndpointsTest, ServicesThatGetAKeyTakeOnlySecureOverrides)
{
    // Taken: https anywhere, or http to loopback, meaning any address in the 127 block, localhost
    // or IPv6 ::1. Refused: plain http to any other host, a private address included, and a host
    // name that merely begins with loopback digits, so the host must be parsed rather than
    // prefix-matched.
    const struct
    {
        const char *override;
        bool taken;
    } cases[] = {
        {"https://mirror.example", true}, {"http://127.0.0.1:4567", true},     {"http://127.8.9.1", true},
        {"http://localhost:80/x", true},  {"http://[::1]:9000", true},         {"http://mirror.example", false},
        {"http://10.0.0.1:4567", false},  {"http://127.0.0.1.example", false},
    };
    // The three endpoints that get a key or token.
    for (const ServiceEndpoint &endpoint :
         {ServiceEndpoints::deepL, ServiceEndpoints::anthropic, ServiceEndpoints::relay}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(endpoint.name) + " " + c.override);
            TemporaryEnvironment env;
            env.setEnv(endpoint.environmentVariable, c.override);
            const QUrl address = ServiceAddresses::fromEnvironment().address(endpoint);
            // A refused override falls back to the default, never to an empty address.
            EXPECT_EQ(address == QUrl(QString::fromLatin1(c.override)), c.taken);
            if (!c.taken) {
                EXPECT_EQ(address, QUrl(QString::fromLatin1(endpoint.defaultAddress)));
            }
        }
    }
    // Services without secrets keep taking plain http.
    TemporaryEnvironment env;
    // The model host gets no secret, so plain http to a remote host is taken.
    env.setEnv(ServiceEndpoints::modelHost.environmentVariable, "http://mirror.example");
    EXPECT_EQ(ServiceAddresses::fromEnvironment().modelHost, QUrl("http://mirror.example"));
}

// With the overrides emptied, both text services keep their built-in https addresses.
TEST(ServiceEndpointsTest, TheTextServicesDefaultToTheirHttpsHosts)
{
    TemporaryEnvironment env;
    env.setEnv(ServiceEndpoints::deepL.environmentVariable, "");
    env.setEnv(ServiceEndpoints::anthropic.environmentVariable, "");
    const ServiceAddresses addresses = ServiceAddresses::fromEnvironment();
    EXPECT_EQ(addresses.deepL, QUrl("https://api-free.deepl.com"));
    EXPECT_EQ(addresses.anthropic, QUrl("https://api.anthropic.com"));
}

} // namespace
