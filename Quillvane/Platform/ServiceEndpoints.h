#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// One outside service's base address, and the environment variable that replaces it (a mirror, or a loopback peer
// in tests). Overrides come from the environment only, never from a user setting: a setting could send a key
// elsewhere.
struct ServiceEndpoint
{
    const char *name;                // for logs: "model host"
    const char *defaultAddress;      // empty when none is built in
    const char *environmentVariable; // the override
};

// The addresses of every outside service, in one table.
namespace ServiceEndpoints {

// Serves the speech model files.
inline constexpr ServiceEndpoint modelHost{"model host", "https://huggingface.co", "QUILLVANE_MODEL_HOST_URL"};
// The update feed; no address is built in, the setting "UpdateFeedURL" gives one.
inline constexpr ServiceEndpoint updateFeed{"update feed", "", "QUILLVANE_UPDATE_FEED_URL"};
// The text services; their addresses are not filled in yet.
inline constexpr ServiceEndpoint deepL{"DeepL", "", "QUILLVANE_DEEPL_URL"};
inline constexpr ServiceEndpoint anthropic{"Anthropic", "", "QUILLVANE_ANTHROPIC_URL"};
inline constexpr ServiceEndpoint relay{"translation relay", "", "QUILLVANE_RELAY_URL"};

QList<ServiceEndpoint> all();

// The override as written in the environment, trimmed; empty when unset.
QString override(const ServiceEndpoint &endpoint);
// The override when it is an http(s) address with a host, else the built-in address (empty when there is none). An
// override that is not such an address is logged and ignored. Read at each call, so a test sets the environment
// before it creates what asks.
QUrl url(const ServiceEndpoint &endpoint);

} // namespace ServiceEndpoints
