// A model download from a loopback host that sends as fast as it can (zeros, as many bytes as Parakeet's model): how
// fast the download goes, from the request to its verified file in place, and how long the thread that owns it (the
// application's main thread) went without running its event loop meanwhile, as a 10 ms timer on it sees it, and the
// process's peak memory (what the transfer holds of the answer before it is written). Median of several runs, and
// the worst stall of all.
//
//   build/bench/ModelDownloadBench [runs] [megabytes]

#include "BenchSupport.h"
#include "Recognition/VerifiedFileDownload.h"
#include "support/LoopbackHttpPeer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr const char *kPath = "/ggml-org/parakeet-GGUF/resolve/main/ggml-parakeet-tdt-0.6b-v3-q8_0.bin";

using BenchSupport::median;

struct Run
{
    double seconds = 0;
    double longestStallMs = 0;
    bool ok = false;
};

Run download(const QUrl &url, const QString &target, qint64 size, const QByteArray &digest)
{
    Run run;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        run.longestStallMs = std::max(run.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6 - 10.0);
        sinceTick.start();
    });
    auto *download = new VerifiedFileDownload(url, target, {size, FileDigest{QCryptographicHash::Sha256, digest}}, {});
    bool ended = false;
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    tick.start(10);
    download->start([&](std::optional<DownloadError> error) {
        run.ok = !error;
        if (error)
            std::fprintf(stderr, "failed: %s\n", qPrintable(error->description));
        ended = true;
    });
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    tick.stop();
    QFile::remove(target);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const qint64 size = argc > 2 ? qint64(std::atoll(argv[2])) * 1000 * 1000 : 668757119;

    QTemporaryDir folder;
    LoopbackHttpPeerThread host;
    host.with([&](LoopbackHttpPeer &peer) { peer.setRoute("GET", kPath, LoopbackHttpPeer::Response::zeroes(size)); });
    const QByteArray digest = LoopbackHttpPeer::Response::zeroesSha256(size);

    std::printf("Download of %.1f MB from a loopback host sending as fast as it can, into %s; %d runs\n",
                double(size) / 1e6, qPrintable(folder.path()), runs);
    std::printf("   run   seconds    MB/s   owner's longest stall ms   peak memory MiB\n");
    std::vector<double> rates, stalls;
    for (int i = 1; i <= runs; ++i) {
        const Run run =
            download(host.url(QString::fromLatin1(kPath)), folder.filePath(QStringLiteral("model.bin")), size, digest);
        if (!run.ok)
            return 1;
        rates.push_back(double(size) / 1e6 / run.seconds);
        stalls.push_back(run.longestStallMs);
        std::printf("  %4d  %8.2f  %6.0f   %24.0f   %15.0f\n", i, run.seconds, rates.back(), run.longestStallMs,
                    BenchSupport::statusMiB("VmHWM"));
        std::fflush(stdout);
    }
    std::printf("median %.0f MB/s; longest stall of the owner's event loop: median %.0f ms, worst %.0f ms\n",
                median(rates), median(stalls), *std::max_element(stalls.begin(), stalls.end()));
    return 0;
}
