#include "LibraryLog.h"

#include "LibraryCall.h"

#include "Platform/Logging.h"

#include <QByteArray>

#include <parakeet.h>
#include <whisper.h>

#include <mutex>

// The libraries' own chatter (model dimensions, buffer sizes, a line per detector run); warnings and errors show by
// default.
QUILLVANE_LOGGING_CATEGORY(lcLibraryLog, "recognition", "LibraryLog", QtWarningMsg)

namespace {

void forward(ggml_log_level level, const char *text, void *)
{
    if (!text)
        return;
    const QByteArray line = QByteArray(text).trimmed();
    if (line.isEmpty())
        return;
    switch (level) {
    case GGML_LOG_LEVEL_ERROR:
    case GGML_LOG_LEVEL_WARN:
        qCWarning(lcLibraryLog, "%s", line.constData());
        break;
    case GGML_LOG_LEVEL_INFO:
        qCInfo(lcLibraryLog, "%s", line.constData());
        break;
    default:
        break;
    }
}

} // namespace

void LibraryLog::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Each also points ggml's own callback at the same function.
        libraryCall(lcLibraryLog, "", "whisper_log_set", [] { whisper_log_set(forward, nullptr); });
        libraryCall(lcLibraryLog, "", "parakeet_log_set", [] { parakeet_log_set(forward, nullptr); });
    });
}
