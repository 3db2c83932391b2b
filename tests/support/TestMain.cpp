#include "Platform/ProcessSetup.h"

#include <QCoreApplication>
#ifdef QUILLVANE_TEST_MAIN_WITH_WIDGETS
#include <QApplication>
#endif

#include <gtest/gtest.h>

#include <memory>

// One main for every test binary, with an application object for the whole run: a QApplication for the tests of
// the ui layer (widgets, clipboard and event loops need it), a QCoreApplication for those of the base layer, which
// must run without any display. Listing the tests needs neither, so no application is made for that.
int main(int argc, char **argv)
{
    ProcessSetup::prepareEnvironment();
    ::testing::InitGoogleTest(&argc, argv);

    const bool listing = GTEST_FLAG_GET(list_tests);
    std::unique_ptr<QCoreApplication> app;
    if (!listing) {
        QCoreApplication::setApplicationName(QStringLiteral("QuillvaneTests"));
#ifdef QUILLVANE_TEST_MAIN_WITH_WIDGETS
        auto widgets = std::make_unique<QApplication>(argc, argv);
        widgets->setQuitOnLastWindowClosed(false);
        app = std::move(widgets);
#else
        app = std::make_unique<QCoreApplication>(argc, argv);
#endif
    }
    return RUN_ALL_TESTS();
}
