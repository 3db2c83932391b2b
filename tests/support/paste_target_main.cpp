// Paste target for the paste tests: another process with a focused line edit. Prints "ready <window id>" once its
// window is on screen and "text <text>" each time the text changes; quits when its standard input closes, so it
// never outlives the test that started it. For latency measurements it also prints "at <CLOCK_MONOTONIC ns> <what>"
// when the paste keys arrive and when the text changes.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <ctime>

#include <unistd.h>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Stamps the paste keys before the line edit handles them.
class PasteKeyStamp : public QObject
{
public:
    explicit PasteKeyStamp(QTextStream &out)
        : m_out(out)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
            m_out << "at " << monotonicNs() << " paste keys received" << Qt::endl;
        return QObject::eventFilter(watched, event);
    }

private:
    QTextStream &m_out;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);

    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Quillvane paste target"));
    edit.resize(320, 40);
    QObject::connect(&edit, &QLineEdit::textChanged, [&out](const QString &text) {
        out << "at " << monotonicNs() << " text changed" << Qt::endl;
        out << "text " << text << Qt::endl;
    });
    PasteKeyStamp stamp(out);
    edit.installEventFilter(&stamp);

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
