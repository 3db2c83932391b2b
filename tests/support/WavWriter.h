#pragma once

#include "Recognition/WavFile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <span>
#include <vector>

// 16-bit PCM WAV files with the canonical 44-byte header, as the recogniser tools and the application read them.
// Samples are interleaved when there is more than one channel.
namespace WavWriter {

inline constexpr int kHeaderSize = int(WavFile::kCanonicalHeaderSize);

// Floats are clamped to [-1, 1] and rounded to the nearest 16-bit value.
QByteArray encode(std::span<const float> samples, int sampleRate = 16000, int channels = 1);
QByteArray encode(std::span<const qint16> samples, int sampleRate = 16000, int channels = 1);

// Replaces the file atomically; false (with a reason) on bad parameters or a failed write.
bool write(const QString &path, std::span<const float> samples, int sampleRate = 16000, int channels = 1,
           QString *error = nullptr);
bool write(const QString &path, std::span<const qint16> samples, int sampleRate = 16000, int channels = 1,
           QString *error = nullptr);
// 32-bit IEEE float samples as they are, mono 16 kHz: the exact numbers a reader made of a recording, for tools that
// must hear the same.
bool writeFloat(const QString &path, std::span<const float> samples, QString *error = nullptr);

} // namespace WavWriter

// Mono test signals. Everything random is seeded, so a test hears the same audio on every run.
namespace TestAudio {

std::vector<float> silence(double seconds, int sampleRate = 16000);
std::vector<float> sine(double seconds, double frequency, float amplitude = 0.5f, int sampleRate = 16000);
std::vector<float> noise(double seconds, float amplitude, quint32 seed, int sampleRate = 16000);

// A voiced-sounding burst: a gliding 120-180 Hz fundamental with falling harmonics, a little breath noise and a
// syllable-rate loudness wobble that never drops low enough to look like a pause. 10 ms fades at both ends.
std::vector<float> speechBurst(double seconds, float amplitude, quint32 seed, int sampleRate = 16000);

// Appends each part in turn.
std::vector<float> concat(std::initializer_list<std::vector<float>> parts);

} // namespace TestAudio
