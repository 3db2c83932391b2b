// Paste target for the paste tests: another process with a focused line edit. Prints "ready <window id>" once its
// window is on screen and "text <text>" each time the text changes; quits when its standard input closes, so it
// never outlives the test that started it. For latency measurements it also prints "at <CLOCK_MONOTONIC ns> <what>"
// when the paste keys arrive and when the text changes.
//
// It stands in for other applications too: it prints "key <combination>" for each key combination it gets (as
// QKeySequence writes it: "Ctrl+V", "Shift+Ins"), and on Shift+Insert, as gvim and xterm paste, "primary <text>" with
// what the primary selection holds then.
//   --wm-class INSTANCE CLASS   its window's WM_CLASS, such as "emacs" "Emacs"
//   --primary TEXT              it selects TEXT: it owns the primary selection, as an application the person selected
//                               in does
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Stamps and names the keys before the line edit handles them.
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
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Paste))
            m_out << "at " << monotonicNs() << " paste keys received" << Qt::endl;
        switch (key->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            break;
        default:
            m_out << "key " << QKeySequence(key->keyCombination()).toString(QKeySequence::PortableText) << Qt::endl;
        }
        if (key->keyCombination() == QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert))
            m_out << "primary " << QGuiApplication::clipboard()->text(QClipboard::Selection) << Qt::endl;
        return QObject::eventFilter(watched, event);
    }

private:
    QTextStream &m_out;
};

} // namespace

int main(int argc, char **argv)
{
    QString windowClass;
    QString primary;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        if (argument == "--wm-class" && i + 2 < argc) {
            // Qt takes the instance name from here and the class from the application's name.
            setenv("RESOURCE_NAME", argv[i + 1], 1);
            windowClass = QString::fromLocal8Bit(argv[i + 2]);
            i += 2;
        } else if (argument == "--primary" && i + 1 < argc) {
            primary = QString::fromLocal8Bit(argv[++i]);
        }
    }
    QApplication app(argc, argv);
    if (!windowClass.isEmpty())
        QApplication::setApplicationName(windowClass);
    QTextStream out(stdout);
    if (!primary.isEmpty())
        QGuiApplication::clipboard()->setText(primary, QClipboard::Selection);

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
