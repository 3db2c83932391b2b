#include "Platform/ProcessSetup.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

// One main for every test binary: a QApplication for the whole run (widgets, clipboard and event loops need
// it). Listing the tests needs no display, so no application is made for that.
int main(int argc, char **argv)
{
    ProcessSetup::prepareEnvironment();
    ::testing::InitGoogleTest(&argc, argv);

    const bool listing = GTEST_FLAG_GET(list_tests);
    std::unique_ptr<QApplication> app;
    if (!listing) {
        QApplication::setApplicationName(QStringLiteral("QuillvaneTests"));
        app = std::make_unique<QApplication>(argc, argv);
        app->setQuitOnLastWindowClosed(false);
    }
    return RUN_ALL_TESTS();
}
