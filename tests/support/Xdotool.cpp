#include "Xdotool.h"

#include <QProcess>

namespace Xdotool {

::testing::AssertionResult run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return ::testing::AssertionFailure() << "xdotool " << arguments.join(' ').toStdString()
                                             << " did not finish: " << process.errorString().toStdString();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return ::testing::AssertionFailure() << "xdotool " << arguments.join(' ').toStdString()
                                             << " failed: " << process.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace Xdotool
