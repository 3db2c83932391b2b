/*
 * Fails every transcription with nothing, queued on the event loop so the completion runs after
 * transcribe returned.
 */
#include "UnavailableParakeetEngine.h"

#include <QCoreApplication>

void UnavailableParakeetEngine::transcribe(const QString &, Completion completion)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion = std::move(completion)] { completion(std::nullopt); },
        Qt::QueuedConnection);
}
