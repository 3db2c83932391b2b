#pragma once

#include <QuillvaneBuildSettings.h> // generated in the build folder from the build settings

#include <QList>
#include <QString>
#include <QUrl>

// One outside service's base address, and the environment variable that replaces it (a mirror, or a loopback peer
// in tests). Overrides come from the environment only, never from a user setting: a setting could send a key
// elsewhere. The environment is read once, at launch (ServiceAddresses::fromEnvironment()).
struct ServiceEndpoint
{
    const char *name;                // for logs: "model host"
    const char *defaultAddress;      // empty when none is built in
    const char *environmentVariable; // the override
    // Requests carry a key or a token: only https, or plain http to this machine (a test's peer), will do.
    bool carriesSecrets = false;
};

// The addresses of every outside service, in one table.
namespace ServiceEndpoints {

// Serves the speech model files.
inline constexpr ServiceEndpoint modelHost{"model host", "https://huggingface.co", "QUILLVANE_MODEL_HOST_URL"};
// The update feed; no address is built in, the setting "UpdateFeedURL" gives one.
inline constexpr ServiceEndpoint updateFeed{"update feed", "", "QUILLVANE_UPDATE_FEED_URL"};
// DeepL's API for the keys of its free plan, the ones the key sheet accepts.
inline constexpr ServiceEndpoint deepL{"DeepL", "https://api-free.deepl.com", "QUILLVANE_DEEPL_URL", true};
inline constexpr ServiceEndpoint anthropic{"Anthropic", "https://api.anthropic.com", "QUILLVANE_ANTHROPIC_URL", true};
// The translation relay's translate address, a build setting (empty: none, and the relay is never used).
inline constexpr ServiceEndpoint relay{"translation relay", QUILLVANE_DEFAULT_RELAY_ADDRESS, "QUILLVANE_RELAY_URL",
                                       true};

QList<ServiceEndpoint> all();

// The address an endpoint takes with its override written as given: the override, trimmed, when it is an http(s)
// address with a host (for a service that carries secrets: https, or http to a loopback host), else the built-in
// address (empty when there is none). An override that does not qualify is logged and ignored. Reads nothing:
// ServiceAddresses::fromEnvironment() hands it what the environment holds.
QUrl resolve(const ServiceEndpoint &endpoint, const QString &override);

// "localhost" or an address in 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QString &host);
// Fit to carry a key or a token: a valid https address with a host, or an http one to a loopback host.
bool isSecureTransport(const QUrl &url);

} // namespace ServiceEndpoints
