// Paste target for the paste tests: another process with a focused line edit. Prints "ready <window id>" once its
// window is on screen and "text <text>" each time the text changes; quits when its standard input closes, so it
// never outlives the test that started it.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);

    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Quillvane paste target"));
    edit.resize(320, 40);
    QObject::connect(&edit, &QLineEdit::textChanged,
                     [&out](const QString &text) { out << "text " << text << Qt::endl; });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });

    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QTimer exposed;
    QObject::connect(&exposed, &QTimer::timeout, [&] {
        if (edit.windowHandle() && edit.windowHandle()->isExposed()) {
            exposed.stop();
            out << "ready " << edit.winId() << Qt::endl;
        }
    });
    exposed.start(5);
    return app.exec();
}
