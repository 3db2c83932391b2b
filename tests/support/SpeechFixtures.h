#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Speech and signal helpers for the tests that play audio into the test desktop's microphone.
namespace SpeechFixtures {

struct ToolRun
{
    bool ok = false;
    QString out;
    QString err;
};

// Runs a command-line tool to its end (killed after the timeout).
ToolRun runTool(const QString &tool, const QStringList &args, int timeoutMs = 30000);

// Spins the event loop until the condition holds; false when the deadline passed first.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

// Speaks the sentence with espeak-ng into a 16 kHz mono 16-bit WAV file at path; the error when it fails.
QString makeSpeechWav(const QString &path, const QString &sentence);

// The samples of a 16-bit mono WAV file, found by walking its chunks (sox's header need not be 44 bytes).
std::vector<double> wavSamples(const QString &path);
// Every byte pair after the first 44 bytes, as the recognisers read a recording.
std::vector<double> samplesAfterCanonicalHeader(const QString &path);

double rms(const std::vector<double> &samples);

// Normalised cross-correlation of the source against the recording, over the overlap, at the lag where it is best.
// Lags leaving less than 80% of the source in the recording are not considered.
double bestCorrelation(const std::vector<double> &source, const std::vector<double> &recording);
// The share of the source's sounding 100 ms pieces that the recording holds: each found correlating at least minimum
// at a lag of its own, within half a second of where the whole source fits best. A sound server that drops or repeats
// a few milliseconds (PipeWire without real-time priority on a loaded machine does, upstream of every client) shifts
// what follows, which the whole-source correlation counts as lost; piece by piece, only what is missing is.
double speechCoverage(const std::vector<double> &source, const std::vector<double> &recording, double minimum = 0.8);

} // namespace SpeechFixtures
