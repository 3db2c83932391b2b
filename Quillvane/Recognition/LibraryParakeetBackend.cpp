/*
 * Loads the two engines a Parakeet dictation needs, the recogniser and the voice-activity
 * detector, each in two steps. First the owned fetcher makes sure the model file is on disk,
 * blocking until it is there or has failed. Then the file is loaded into a context with the
 * configured threads, processor load and stop. A failed download becomes a ParakeetError named
 * after the file's engine, and a failed load passes its own error through; the three fetch methods
 * only forward to the fetcher.
 */
#include "LibraryParakeetBackend.h"

#include "ParakeetContext.h"

LibraryParakeetBackend::LibraryParakeetBackend()
    : LibraryParakeetBackend(Options{})
{
}

LibraryParakeetBackend::LibraryParakeetBackend(Options options)
    : m_options(std::move(options))
    , m_fetcher(new ModelFileFetcher(m_options.modelHost, m_options.downloadLimits))
{
}

LibraryParakeetBackend::~LibraryParakeetBackend()
{
    delete m_fetcher;
}

QString LibraryParakeetBackend::recognizerPath() const
{
    return m_options.recognizerDirectory + QLatin1Char('/') + m_options.recognizerModel.fileName;
}

QString LibraryParakeetBackend::detectorPath() const
{
    return m_options.detectorDirectory + QLatin1Char('/') + m_options.detectorModel.fileName;
}

Result<std::shared_ptr<SpeechRecognizer>, ParakeetError> LibraryParakeetBackend::loadRecognizer()
{
    // An outcome that holds a value is the download's failure; an empty one means the file is at
    // recognizerPath().
    if (const ModelFileFetcher::Outcome error = m_fetcher->fetchAndWait(m_options.recognizerModel, recognizerPath()))
        return ParakeetError::download(*error, ModelCatalogue::engineName(ModelEngine::parakeet));
    Result<std::shared_ptr<ParakeetContext>, ParakeetError> context =
        ParakeetContext::load(recognizerPath(), m_options.recognizerThreads, m_options.processorLoad, m_options.stop);
    if (!context)
        return *context.error();
    return std::shared_ptr<SpeechRecognizer>(context.takeValue());
}

Result<std::shared_ptr<VoiceActivityDetector>, ParakeetError> LibraryParakeetBackend::loadDetector()
{
    if (const ModelFileFetcher::Outcome error = m_fetcher->fetchAndWait(m_options.detectorModel, detectorPath()))
        return ParakeetError::download(*error, ModelCatalogue::engineName(ModelEngine::voiceActivity));
    Result<std::shared_ptr<SileroVadContext>, ParakeetError> context =
        SileroVadContext::load(detectorPath(), m_options.detectorThreads, m_options.detection, m_options.stop);
    if (!context)
        return *context.error();
    return std::shared_ptr<VoiceActivityDetector>(context.takeValue());
}

void LibraryParakeetBackend::retryFetches()
{
    m_fetcher->forgetFailures();
}

void LibraryParakeetBackend::stopFetches()
{
    m_fetcher->stop();
}

void LibraryParakeetBackend::cancelFetches()
{
    m_fetcher->cancelAll();
}
