#include "SpeechFixtures.h"

#include "Recognition/WavFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace SpeechFixtures {

ToolRun runTool(const QString &tool, const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.start(tool, args);
    ToolRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("%1 did not finish: %2").arg(tool, process.errorString());
        return run;
    }
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

namespace {

std::vector<double> toDoubles(const std::optional<std::vector<qint16>> &samples)
{
    return samples ? std::vector<double>(samples->begin(), samples->end()) : std::vector<double>();
}

} // namespace

std::vector<double> wavSamples(const QString &path)
{
    const std::optional<WavInfo> info = WavFile::readInfo(path);
    if (!info)
        return {};
    return toDoubles(WavFile::readPcm16(path, info->dataOffset, info->dataSize / 2));
}

double rms(const std::vector<double> &samples)
{
    double sum = 0;
    for (double s : samples)
        sum += s * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

double bestCorrelation(const std::vector<double> &source, const std::vector<double> &recording)
{
    auto correlationAt = [](const std::vector<double> &a, const std::vector<double> &b, qsizetype lag) {
        double ab = 0, aa = 0, bb = 0;
        const qsizetype first = std::max<qsizetype>(0, -lag);
        const qsizetype last = std::min<qsizetype>(qsizetype(a.size()), qsizetype(b.size()) - lag);
        for (qsizetype i = first; i < last; ++i) {
            ab += a[i] * b[i + lag];
            aa += a[i] * a[i];
            bb += b[i + lag] * b[i + lag];
        }
        return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
    };
    auto lagRange = [](qsizetype sourceSize, qsizetype recordingSize) {
        const qsizetype slack = sourceSize / 5;
        return std::pair(-slack, recordingSize - sourceSize + slack);
    };
    // A coarse search on both signals averaged over 4 samples, then every lag around the best one.
    constexpr int kStep = 4;
    auto decimate = [](const std::vector<double> &samples) {
        std::vector<double> out(samples.size() / kStep);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (samples[kStep * i] + samples[kStep * i + 1] + samples[kStep * i + 2] + samples[kStep * i + 3]);
        return out;
    };
    const std::vector<double> coarseSource = decimate(source);
    const std::vector<double> coarseRecording = decimate(recording);
    const auto [coarseFirst, coarseLast] = lagRange(coarseSource.size(), coarseRecording.size());
    qsizetype coarseBest = 0;
    double coarseBestValue = -2;
    for (qsizetype lag = coarseFirst; lag <= coarseLast; ++lag) {
        const double value = correlationAt(coarseSource, coarseRecording, lag);
        if (value > coarseBestValue) {
            coarseBestValue = value;
            coarseBest = lag;
        }
    }
    const auto [first, last] = lagRange(source.size(), recording.size());
    double best = -2;
    for (qsizetype lag = std::max(first, coarseBest * kStep - 2 * kStep);
         lag <= std::min(last, coarseBest * kStep + 2 * kStep); ++lag)
        best = std::max(best, correlationAt(source, recording, lag));
    return best;
}

QString makeSpeechWav(const QString &path, const QString &sentence)
{
    const QString spoken = path + QStringLiteral(".espeak.wav");
    ToolRun run = runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, sentence});
    if (!run.ok)
        return QStringLiteral("espeak-ng: ") + run.err;
    run = runTool(QStringLiteral("sox"), {spoken, "-r", "16000", "-c", "1", "-b", "16", path});
    QFile::remove(spoken);
    if (!run.ok)
        return QStringLiteral("sox: ") + run.err;
    return {};
}

std::vector<double> samplesAfterCanonicalHeader(const QString &path)
{
    return toDoubles(WavFile::readPcm16(path, WavFile::kCanonicalHeaderSize));
}

} // namespace SpeechFixtures
