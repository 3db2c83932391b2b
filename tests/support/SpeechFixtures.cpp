/*
 * Runs external tools and measures how faithfully a recording holds a source signal. makeSpeechWav
 * drives espeak-ng and then sox through runTool. bestCorrelation and speechCoverage both start
 * from bestWholeMatch, which finds the lag where the whole source fits best: a coarse search on
 * 4-sample sums, then a sample-by-sample search around the winner. speechCoverage then looks for
 * each sounding 100 ms piece near that lag.
 */
#include "SpeechFixtures.h"

#include "Recognition/WavFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <span>

namespace SpeechFixtures {

ToolRun runTool(const QString &tool, const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.start(tool, args);
    ToolRun run;
    // A process that never started also lands here at once, so err carries its errorString; ok
    // stays false either way.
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
        // qWait runs the event loop between checks, about every 10 ms, so the condition may depend
        // on signals or process output.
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
    // dataSize is in bytes and each sample takes two, so a 3200-byte data chunk gives 1600
    // samples; an unreadable header or data gives an empty vector.
    return toDoubles(WavFile::readPcm16(path, info->dataOffset, info->dataSize / 2));
}

double rms(const std::vector<double> &samples)
{
    double sum = 0;
    for (double s : samples)
        sum += s * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

namespace {

// Normalised cross-correlation of a against b shifted by lag, over their overlap.
double correlationAt(std::span<const double> a, std::span<const double> b, qsizetype lag)
{
    double ab = 0, aa = 0, bb = 0;
    // Only indices where both a[i] and b[i + lag] exist: with a of 10 and b of 12 samples, lag -3
    // covers i 3 to 9 and lag 4 covers i 0 to 7.
    const qsizetype first = std::max<qsizetype>(0, -lag);
    const qsizetype last = std::min<qsizetype>(qsizetype(a.size()), qsizetype(b.size()) - lag);
    for (qsizetype i = first; i < last; ++i) {
        ab += a[i] * b[i + lag];
        aa += a[i] * a[i];
        bb += b[i + lag] * b[i + lag];
    }
    // Silence on either side, or an empty overlap, scores 0 rather than dividing by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

struct Match
{
    qsizetype lag = 0;
    // Below any real correlation, which lies in [-1, 1], so the first lag tried replaces it; it
    // stays -2 when the lag range is empty.
    double correlation = -2;
};

// The best lag from first to last: a coarse search on both signals averaged over 4 samples, then every lag around
// the best one.
Match bestMatch(std::span<const double> source, std::span<const double> recording, qsizetype first, qsizetype last)
{
    constexpr int kStep = 4;
    auto decimate = [](std::span<const double> samples) {
        // A trailing remainder of fewer than 4 samples is dropped; the plain sum differs from the
        // mean only by a factor the normalised correlation cancels.
        std::vector<double> out(samples.size() / kStep);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (samples[kStep * i] + samples[kStep * i + 1] + samples[kStep * i + 2] + samples[kStep * i + 3]);
        return out;
    };
    const std::vector<double> coarseSource = decimate(source);
    const std::vector<double> coarseRecording = decimate(recording);
    qsizetype coarseBest = 0;
    double coarseBestValue = -2;
    // Coarse lags are in units of 4 samples; integer division truncates toward zero, so a first of
    // -10 becomes coarse -2, sample -8.
    for (qsizetype lag = first / kStep; lag <= last / kStep; ++lag) {
        const double value = correlationAt(coarseSource, coarseRecording, lag);
        if (value > coarseBestValue) {
            coarseBestValue = value;
            coarseBest = lag;
        }
    }
    Match best;
    // Refines within two coarse steps (8 samples) on either side of the coarse winner, clipped to
    // [first, last]: a coarse best of 25 tries samples 92 to 108.
    for (qsizetype lag = std::max(first, coarseBest * kStep - 2 * kStep);
         lag <= std::min(last, coarseBest * kStep + 2 * kStep); ++lag) {
        const double value = correlationAt(source, recording, lag);
        if (value > best.correlation)
            best = {lag, value};
    }
    return best;
}

Match bestWholeMatch(const std::vector<double> &source, const std::vector<double> &recording)
{
    // With a 10000-sample source and a 12000-sample recording, slack is 2000 and lags run from
    // -2000 to 4000; at either end 8000 source samples, 80%, still overlap.
    const qsizetype slack = qsizetype(source.size()) / 5;
    return bestMatch(source, recording, -slack, qsizetype(recording.size()) - qsizetype(source.size()) + slack);
}

} // namespace

double bestCorrelation(const std::vector<double> &source, const std::vector<double> &recording)
{
    return bestWholeMatch(source, recording).correlation;
}

double speechCoverage(const std::vector<double> &source, const std::vector<double> &recording, double minimum)
{
    constexpr qsizetype kPiece = 1600; // 100 ms
    constexpr qsizetype kDrift = 8000; // half a second
    const qsizetype around = bestWholeMatch(source, recording).lag;
    const double sourceLevel = rms(source);
    int sounding = 0;
    int found = 0;
    for (qsizetype at = 0; at + kPiece <= qsizetype(source.size()); at += kPiece) {
        const std::span<const double> piece(source.data() + at, kPiece);
        if (rms(std::vector<double>(piece.begin(), piece.end())) < sourceLevel / 4)
            continue; // a pause: nothing to find
        ++sounding;
        // Every lag: the coarse search of the whole source is fooled by a short voiced piece, one pitch period off.
        const qsizetype last = std::min(qsizetype(recording.size()) - kPiece, around + at + kDrift);
        for (qsizetype lag = std::max<qsizetype>(0, around + at - kDrift); lag <= last; ++lag) {
            // The first lag reaching minimum counts the piece as found; the search stops there
            // instead of seeking the best lag.
            if (correlationAt(piece, recording, lag) >= minimum) {
                ++found;
                break;
            }
        }
    }
    // A source with no sounding piece, all quiet or shorter than 100 ms, gives 0.
    return sounding > 0 ? double(found) / sounding : 0.0;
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
