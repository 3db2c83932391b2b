/*
 * Finds the folder for test artefacts and checks rendered images. saveImage writes a PNG under
 * directory() and creates the folder when needed. hasContent judges whether an image is blank by
 * counting its colours. Both return gtest assertion results, so the path or the reason shows up in
 * the test's output.
 */
#include "TestArtifacts.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <cstdlib>

namespace TestArtifacts {

QString directory()
{
    QString dir = qEnvironmentVariable("QUILLVANE_TEST_ARTIFACTS");
    if (dir.isEmpty()) {
        // Test executables live in <build>/tests.
        const QString build =
            qEnvironmentVariable("QUILLVANE_BUILD_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
        dir = build + QStringLiteral("/test-artifacts");
    }
    // cleanPath folds the ".." of the fallback, so "/b/tests/../test-artifacts" becomes
    // "/b/test-artifacts".
    return QDir::cleanPath(dir);
}

::testing::AssertionResult saveImage(const QImage &image, const QString &name)
{
    const QString path = directory() + QLatin1Char('/') + name + QStringLiteral(".png");
    // mkpath creates every missing level and also succeeds when the folder already exists.
    if (!QDir().mkpath(directory()) || !image.save(path, "PNG"))
        return ::testing::AssertionFailure() << "could not save " << qPrintable(path);
    return ::testing::AssertionSuccess() << qPrintable(path);
}

::testing::AssertionResult hasContent(const QImage &image, double minimumShare)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return ::testing::AssertionFailure() << "the image is empty (" << image.width() << "x" << image.height() << ")";
    // RGB32 gives one opaque QRgb per pixel, so each scan line can be read as an array of QRgb.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[line[x]];
    }
    // The most frequent colour is taken as the background; on a tie, the hash's iteration order
    // decides.
    QRgb background = 0;
    qint64 most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    qint64 different = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // On white, a grey of 0xd0 (distance 141) counts as content, while one of 0xe8 (distance
        // 69) does not.
        if (distance(it.key(), background) > 96)
            different += it.value();
    }
    // Example: a 100x100 image with 50 differing pixels has a share of 0.005, below the default
    // 0.01, so it fails.
    const double share = double(different) / double(qint64(rgb.width()) * rgb.height());
    if (share < minimumShare)
        return ::testing::AssertionFailure()
               << "the image is nearly blank: " << share * 100 << "% of its pixels differ from the background";
    return ::testing::AssertionSuccess();
}

} // namespace TestArtifacts
