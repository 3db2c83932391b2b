#include "AudioInputMicrophoneAccess.h"

#include "PulseAudioCapture.h"

#include "Platform/Logging.h"

QUILLVANE_LOGGING_CATEGORY(lcAudioInputMicrophoneAccess, "platform", "AudioInputMicrophoneAccess")

AudioInputMicrophoneAccess::AudioInputMicrophoneAccess(std::shared_ptr<PulseConnection> connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
}

AudioInputMicrophoneAccess::~AudioInputMicrophoneAccess()
{
    // Once cancelled, no answer can be posted to this object any more; one posted already goes with it.
    for (const PulseConnection::Handle request : m_requests)
        m_connection->cancel(request);
}

MicrophoneAccess::Status AudioInputMicrophoneAccess::authorizationStatus() const
{
    if (m_granted)
        return Status::authorized;
    if (m_connection->state() != PulseConnection::State::ready)
        return Status::notDetermined;
    return PulseAudioCapture::defaultInputName(*m_connection).isEmpty() ? Status::denied : Status::notDetermined;
}

void AudioInputMicrophoneAccess::requestAccess(Completion completion)
{
    // The answer comes later, as a system's answer to a request would, on this object's thread.
    auto answer = [this, completion = std::move(completion)](bool granted, PulseConnection::Handle request) {
        QMetaObject::invokeMethod(
            this,
            [this, completion, granted, request] {
                std::erase(m_requests, request);
                m_granted = m_granted || granted;
                completion(granted);
            },
            Qt::QueuedConnection);
    };
    if (m_granted) {
        answer(true, 0);
        return;
    }
    auto request = std::make_shared<PulseConnection::Handle>(0);
    // Held across, so that work left for later can't run before its handle is kept.
    PulseConnection::Lock lock(*m_connection);
    *request = m_connection->whenReady([this, request, answer = std::move(answer)](pa_context *context) {
        const bool granted = context && !PulseAudioCapture::defaultInputName(*m_connection).isEmpty();
        if (!granted)
            qCWarning(lcAudioInputMicrophoneAccess).noquote()
                << "No audio input to record from:"
                << (context ? QStringLiteral("the audio server has none")
                            : QStringLiteral("the audio server is not reachable"));
        answer(granted, *request);
    });
    if (*request != 0)
        m_requests.push_back(*request);
}
