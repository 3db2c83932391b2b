// Reads the usage totals from a settings file as a later start of the application would (this machine's device
// identifier, the obfuscated entries) and prints them as one JSON object. For the tests that check what a
// dictation left behind in a process of its own.
#include "Platform/DeviceSerialSource.h"
#include "Platform/PlatformBackends.h"
#include "Platform/SettingsStore.h"
#include "Services/Obfuscator.h"
#include "Services/StatsManager.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv-stats-reader <settings file>\n");
        return 2;
    }
    SettingsStore store(QString::fromLocal8Bit(argv[1]));
    const auto serial = PlatformBackends::makeDeviceSerialSource();
    Obfuscator obfuscator(store, *serial);
    StatsManager stats(obfuscator);
    const QJsonObject totals{
        {QStringLiteral("totalTimeSavedSeconds"), stats.totalTimeSavedSeconds()},
        {QStringLiteral("totalWordCount"), stats.totalWordCount()},
        {QStringLiteral("totalAudioDurationSeconds"), stats.totalAudioDurationSeconds()},
        {QStringLiteral("totalTranscriptions"), stats.totalTranscriptions()},
    };
    std::fputs(QJsonDocument(totals).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}
