/*
 * Runs the whisper.cpp engine: it answers download and cancel notifications, loads one model per
 * process, and turns a local WAV recording into text. Downloads are keyed by file name.
 * m_downloads holds every completion waiting on a file and m_transfers holds the running
 * VerifiedFileDownload, so a second request joins the first and a cancel ends all of them.
 * transcribe() warms up first when no context exists. warmUp() queues its callers in
 * m_warmUpWaiters, and finishWarmUp() releases them once the load has ended. Every transcription
 * completion goes through completeLater(), so it runs only after the call that started it has
 * returned.
 */
#include "WhisperCppTranscriber.h"

#include "EngineThreadCount.h"
#include "ModelDownloadReporter.h"
#include "WavFile.h"

#include "Platform/Logging.h"
#include "Platform/SharedInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

QUILLVANE_LOGGING_CATEGORY(lcWhisperCppTranscriber, "recognition", "WhisperCppTranscriber")

namespace {

// Used whenever no reporter is given, both in the constructor and in setReporter(), so
// m_options.reporter is never null and the download handlers call it without a check.
NullModelDownloadReporter g_nullReporter;

} // namespace

WhisperCppTranscriber::WhisperCppTranscriber(QObject *parent)
    : WhisperCppTranscriber(Options{}, parent)
{
}

WhisperCppTranscriber::WhisperCppTranscriber(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Initializing WhisperCppTranscriber");
    if (!m_options.reporter)
        m_options.reporter = &g_nullReporter;
    // Without a hub nothing is connected, and downloads and cancels happen only through direct
    // calls.
    if (m_options.notifications) {
        connect(m_options.notifications, &NotificationHub::DownloadWhisperCppModel, this,
                &WhisperCppTranscriber::handleDownloadRequest);
        connect(m_options.notifications, &NotificationHub::CancelModelDownload, this,
                &WhisperCppTranscriber::handleCancelRequest);
    }
}

WhisperCppTranscriber::~WhisperCppTranscriber() = default;

WhisperCppTranscriber &WhisperCppTranscriber::shared()
{
    return SharedInstance<WhisperCppTranscriber>::get("WhisperCppTranscriber");
}

// Called before every download and every load, so a folder removed while the application runs is
// created again.
QString WhisperCppTranscriber::modelsDirectory() const
{
    const QString path = m_options.modelsDirectory;
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(path);
        qCInfo(lcWhisperCppTranscriber) << "[WhisperCppTranscriber] Created models directory at" << path;
    }
    return path;
}

void WhisperCppTranscriber::setReporter(ModelDownloadReporter *reporter)
{
    m_options.reporter = reporter ? reporter : &g_nullReporter;
}

void WhisperCppTranscriber::setReady(bool ready)
{
    // The signal fires only on a real change, so repeated failed warm-ups do not emit false again.
    if (m_isReady == ready)
        return;
    m_isReady = ready;
    emit isReadyChanged(ready);
}

QString WhisperCppTranscriber::errorDomain(const DownloadError &error)
{
    return error.domain(ModelCatalogue::engineName(ModelEngine::whisperCpp));
}

void WhisperCppTranscriber::handleDownloadRequest(const QVariant &object)
{
    // The identifier must arrive as a QString; any other variant type is dropped without a report.
    if (object.metaType().id() != QMetaType::QString)
        return;
    const QString identifier = object.toString();
    downloadModel(identifier, [this, identifier](std::optional<DownloadError> error) {
        if (!error)
            m_options.reporter->markDownloaded(identifier);
        else if (error->isCancelled())
            m_options.reporter->cancelDownload(identifier);
        else
            m_options.reporter->downloadFailed(identifier, error->summary());
    });
}

void WhisperCppTranscriber::handleCancelRequest(const QVariant &object)
{
    if (object.metaType().id() != QMetaType::QString)
        return;
    const std::optional<ModelFile> model = ModelCatalogue::find(m_options.models, object.toString());
    // An unknown identifier, or a file with no running transfer, leaves everything untouched.
    if (!model || !m_transfers.contains(model->fileName))
        return;
    qCInfo(lcWhisperCppTranscriber) << "[WhisperCppTranscriber] Cancelling the download of" << model->identifier;
    // Gone with its temporary file; it reports nothing, so its requests are ended here.
    delete m_transfers.take(model->fileName);
    // The waiters are taken out before they are called. A waiter that asks for the same file again
    // therefore starts a fresh transfer instead of joining the cancelled one.
    const QList<DownloadCompletion> waiters = m_downloads.take(model->fileName);
    for (const DownloadCompletion &waiter : waiters) {
        if (waiter)
            waiter(DownloadError::cancelled());
    }
}

void WhisperCppTranscriber::downloadModel(const QString &identifier, DownloadCompletion completion)
{
    const std::optional<ModelFile> model = ModelCatalogue::find(m_options.models, identifier);
    if (!model) {
        qCWarning(lcWhisperCppTranscriber) << "[WhisperCppTranscriber] Unknown model" << identifier;
        // The error is queued, so even an unknown identifier reports only after this call has
        // returned.
        if (completion) {
            const DownloadError error{DownloadError::Origin::request, qint64(WhisperCppError::modelLoadFailed),
                                      QString::fromLatin1(toString(WhisperCppError::modelLoadFailed))};
            QMetaObject::invokeMethod(
                this, [completion, error] { completion(error); }, Qt::QueuedConnection);
        }
        return;
    }

    const QString fileName = model->fileName;
    auto pending = m_downloads.find(fileName);
    // A joining request adds only its completion. The URL and expectation of the first request
    // stay in force.
    if (pending != m_downloads.end()) {
        qCInfo(lcWhisperCppTranscriber) << "[WhisperCppTranscriber] Already downloading" << identifier;
        pending->append(std::move(completion));
        return;
    }
    // The entry exists before the transfer starts, so any request made while the transfer runs
    // finds it and joins.
    m_downloads.insert(fileName, {std::move(completion)});

    const QString destination = modelsDirectory() + QLatin1Char('/') + fileName;
    const QUrl url = ModelCatalogue::downloadUrl(m_options.modelHost, *model);
    qCInfo(lcWhisperCppTranscriber) << "[WhisperCppTranscriber] Downloading" << identifier << "from"
                                    << url.toDisplayString();
    // The size and digest come from the catalogue entry; a maximum size is added only when the
    // entry has one.
    VerifiedFileDownload::Expectation expectation{model->size, model->digest};
    if (model->maximumSize)
        expectation.maximumSize = *model->maximumSize;
    auto *download = new VerifiedFileDownload(url, destination, expectation, m_options.downloadLimits, this);
    m_transfers.insert(fileName, download);
    download->start([this, fileName, destination](std::optional<DownloadError> error) {
        // The transfer is removed first, so a cancel that arrives after completion finds nothing
        // to stop and calls no waiter twice.
        m_transfers.remove(fileName);
        if (error) {
            qCWarning(lcWhisperCppTranscriber).nospace()
                << "[WhisperCppTranscriber] Download failed: " << errorDomain(*error) << " " << error->code << " "
                << error->description;
        } else {
            qCInfo(lcWhisperCppTranscriber) << "[WhisperCppTranscriber] ✅ Model downloaded to" << destination;
        }
        // The list is taken out before the waiters run, so a waiter that requests the same file
        // again gets a new transfer.
        const QList<DownloadCompletion> waiters = m_downloads.take(fileName);
        for (const DownloadCompletion &waiter : waiters) {
            if (waiter)
                waiter(error);
        }
    });
}

void WhisperCppTranscriber::warmUp(TranscriptionEngine engine, std::function<void()> done)
{
    // The callback is queued even when a model is already loaded or missing. In those cases
    // finishWarmUp() runs it inside this call; only a real load runs it later.
    if (done)
        m_warmUpWaiters.append(std::move(done));
    // While a load is running, later callers only wait, and their engine argument is ignored.
    if (m_warmingUp)
        return;
    if (m_whisperContext) {
        // Loaded once per process: a later engine choice or download does not replace the model.
        finishWarmUp();
        return;
    }
    m_warmingUp = true;
    qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Warming up whisper.cpp model...");

    const QString path = modelsDirectory() + QLatin1Char('/') + ModelCatalogue::whisperCppModelFor(engine).fileName;
    // A missing file starts no download. The waiters are released at once with no context, so a
    // waiting transcription then fails with modelLoadFailed.
    if (!QFileInfo::exists(path)) {
        qCCritical(lcWhisperCppTranscriber) << "[WhisperCppTranscriber] Model not found at" << path;
        qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Please download model");
        setReady(false);
        finishWarmUp();
        return;
    }

    qCInfo(lcWhisperCppTranscriber) << "[WhisperCppTranscriber] Loading model from" << path;
    WhisperContext::createContext(path, m_options.processorLoad, m_options.stop)
        .then(this, [this, path](std::shared_ptr<WhisperContext> context) {
            // A null context means the library could not load the file. m_whisperContext then
            // stays empty and a later warm-up tries again.
            if (context) {
                m_whisperContext = std::move(context);
                m_loadedModelPath = path;
                setReady(true);
                qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ✅ WhisperCpp ready!");
            } else {
                qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Failed to warm up: %s",
                           toString(WhisperCppError::modelLoadFailed));
                setReady(false);
            }
            // Called in both branches so that no waiter is left hanging after a failed load.
            finishWarmUp();
        });
}

void WhisperCppTranscriber::finishWarmUp()
{
    // The flag is cleared and the list is emptied before any callback runs. A waiter that calls
    // warmUp() again can therefore start a new load, and it lands in a fresh list rather than
    // being run twice.
    m_warmingUp = false;
    const QList<std::function<void()>> waiters = std::exchange(m_warmUpWaiters, {});
    for (const auto &waiter : waiters)
        waiter();
}

void WhisperCppTranscriber::transcribe(const QUrl &audioURL, const std::optional<QString> &language,
                                       TranscriptionEngine engine, Completion completion)
{
    qCInfo(lcWhisperCppTranscriber) << "[WhisperCppTranscriber] 🎙️ Starting transcription for file:"
                                    << audioURL.fileName();
    // The engine matters only when nothing is loaded yet. Once a context exists, every engine
    // choice transcribes with it.
    if (m_whisperContext) {
        transcribeLoaded(audioURL, language, std::move(completion));
        return;
    }
    qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Context not loaded, warming up first...");
    // The lambda is mutable so the captured completion can be moved on to completeLater() or
    // transcribeLoaded().
    warmUp(engine, [this, audioURL, language, completion = std::move(completion)]() mutable {
        // A finished warm-up can still leave no context, when the file was absent or the load
        // failed.
        if (!m_whisperContext) {
            qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ No context available");
            completeLater(std::move(completion), WhisperCppError::modelLoadFailed);
            return;
        }
        transcribeLoaded(audioURL, language, std::move(completion));
    });
}

void WhisperCppTranscriber::transcribeLoaded(const QUrl &audioURL, const std::optional<QString> &language,
                                             Completion completion)
{
    qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Reading audio file...");
    // Any URL that is not a local file is rejected as invalidAudioFormat without being read.
    Result<std::vector<float>, WhisperCppError> samples =
        audioURL.isLocalFile() ? readSamples(audioURL.toLocalFile()) : WhisperCppError::invalidAudioFormat;
    if (!samples) {
        completeLater(std::move(completion), *samples.error());
        return;
    }
    const qsizetype count = qsizetype(samples.value().size());
    // The duration assumes the 16 kHz rate that readSamples() enforces: 48000 samples log as about
    // 3 seconds.
    qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Audio converted: %lld samples (~%f seconds)",
           qint64(count), double(float(count) / 16000.0f));
    // The most it may use; the context takes fewer when other work keeps the CPUs busy, and logs what it took.
    const int threads = engineThreadCount(m_options.threads);
    qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Using %d CPU threads for transcription", threads);

    // The timer is copied into the continuation with its start time, so the logged duration covers
    // the library run from this point.
    QElapsedTimer timer;
    timer.start();
    m_whisperContext->transcribe(samples.takeValue(), language, threads, m_options.decoding)
        .then(this, [this, completion = std::move(completion), timer](Result<QString, WhisperCppError> result) mutable {
            if (!result) {
                qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ Transcription failed");
            } else {
                qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ✅ Transcription completed in %.2fs",
                       double(timer.elapsed()) / 1000.0);
                // Never the text itself: dictations are private.
                qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Result: %lld characters",
                       qint64(result.value().size()));
            }
            // A result that was ready before .then() runs its continuation at once, inside this call: the answer
            // must still come after the call returned.
            completeLater(std::move(completion), std::move(result));
        });
}

void WhisperCppTranscriber::completeLater(Completion completion, Result<QString, WhisperCppError> result)
{
    // The completion and the result are moved into the queued call, which runs on this object's
    // thread once control returns to the event loop.
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion), result = std::move(result)] { completion(result); },
        Qt::QueuedConnection);
}

Result<std::vector<float>, WhisperCppError> WhisperCppTranscriber::readSamples(const QString &path)
{
    // The header is checked in order: readable as WAV, then the rate, the channel count and the
    // sample format. Each failure logs its reason and returns invalidAudioFormat.
    const std::optional<WavInfo> info = WavFile::readInfo(path);
    if (!info) {
        qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ Cannot read the recording as a WAV file");
        return WhisperCppError::invalidAudioFormat;
    }
    qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Audio format: %uHz, %u channel(s), %u bits",
           info->sampleRate, unsigned(info->channels), unsigned(info->bitsPerSample));
    if (info->sampleRate != 16000) {
        qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ Invalid sample rate: %uHz (expected 16000Hz)",
                   info->sampleRate);
        return WhisperCppError::invalidAudioFormat;
    }
    if (info->channels != 1) {
        qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ Invalid channel count: %u (expected 1)",
                   unsigned(info->channels));
        return WhisperCppError::invalidAudioFormat;
    }
    // The extensible format tag counts as plain PCM when it carries 16-bit samples. Float is
    // accepted only at 32 bits, and every other combination is refused.
    const bool pcm16 = (info->formatTag == WavFile::kFormatPcm || info->formatTag == WavFile::kFormatExtensible) &&
                       info->bitsPerSample == 16;
    const bool float32 = info->formatTag == WavFile::kFormatFloat && info->bitsPerSample == 32;
    if (!pcm16 && !float32) {
        qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ Unsupported sample format %u with %u bits",
                   unsigned(info->formatTag), unsigned(info->bitsPerSample));
        return WhisperCppError::invalidAudioFormat;
    }

    // Integer division drops a trailing partial sample: 32001 data bytes of 16-bit audio give
    // 16000 samples.
    const qint64 count = info->dataSize / (pcm16 ? 2 : 4); // a trailing partial sample is no sample
    // Counts above the int range are refused before any sample is read.
    if (count > std::numeric_limits<int>::max()) {
        qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ Recording too long");
        return WhisperCppError::invalidAudioFormat;
    }
    if (pcm16) {
        const std::optional<std::vector<qint16>> pcm = WavFile::readPcm16(path, info->dataOffset, count);
        if (!pcm) {
            qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ Failed to read the audio samples");
            return WhisperCppError::invalidAudioFormat;
        }
        qCInfo(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Converting audio to float samples...");
        std::vector<float> samples(pcm->size());
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        std::transform(pcm->begin(), pcm->end(), samples.begin(), [](qint16 v) { return float(v) / 32768.0f; });
        return samples;
    }
    std::optional<std::vector<float>> samples = WavFile::readFloat32(path, info->dataOffset, count);
    if (!samples) {
        qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ Failed to read the audio samples");
        return WhisperCppError::invalidAudioFormat;
    }
    // A single NaN or infinity rejects the whole recording. Only the float path needs this check,
    // because converted 16-bit samples are always finite.
    if (!std::all_of(samples->begin(), samples->end(), [](float v) { return std::isfinite(v); })) {
        qCCritical(lcWhisperCppTranscriber, "[WhisperCppTranscriber] ❌ The recording holds invalid samples");
        return WhisperCppError::invalidAudioFormat;
    }
    return *std::move(samples);
}
