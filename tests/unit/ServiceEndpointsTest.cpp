#include "Platform/ServiceEndpoints.h"
#include "support/TemporaryEnvironment.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// A test or a mirror points a service elsewhere through the environment; anything but an http(s) address is
// ignored, so a typo never turns into requests to nowhere.
TEST(ServiceEndpointsTest, TheEnvironmentOverridesTheBuiltInAddress)
{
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
        TemporaryEnvironment env;
        // Set first in any case, so the environment restores the variable afterwards.
        env.setEnv(ServiceEndpoints::modelHost.environmentVariable, c.environment ? c.environment : "");
        if (!c.environment)
            qunsetenv(ServiceEndpoints::modelHost.environmentVariable);
        EXPECT_EQ(ServiceEndpoints::url(ServiceEndpoints::modelHost), QUrl(QString::fromLatin1(c.url)));
    }
}

TEST(ServiceEndpointsTest, ServicesWithoutABuiltInAddressHaveNone)
{
    TemporaryEnvironment env;
    QSet<QString> variables;
    for (const ServiceEndpoint &endpoint : ServiceEndpoints::all()) {
        variables.insert(QString::fromLatin1(endpoint.environmentVariable));
        env.setEnv(endpoint.environmentVariable, "");
        EXPECT_EQ(ServiceEndpoints::url(endpoint).isEmpty(), QByteArray(endpoint.defaultAddress).isEmpty())
            << endpoint.name;
    }
    EXPECT_EQ(variables.size(), ServiceEndpoints::all().size());
    env.setEnv(ServiceEndpoints::updateFeed.environmentVariable, "  written as is ");
    EXPECT_EQ(ServiceEndpoints::override(ServiceEndpoints::updateFeed), "written as is");
}

} // namespace
