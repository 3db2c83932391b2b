/*
 * Checks rendered widgets and delivers keys for the view tests. saveScreenshot renders with
 * QWidget::grab and hands the image to TestArtifacts. textsShowWhole runs labelsFit, then
 * showsWhole on each visible text, then a pairwise overlap test, all in root's coordinates from
 * rectIn. pressNativeKey sends its events synchronously, so their effects are in place when it
 * returns.
 */
#include "WidgetProbes.h"

#include "TestArtifacts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

// Qt's own entry for a key that may be a shortcut; QTest uses it the same way before it delivers a key press.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString &text = QString(), bool autorep = false, ushort count = 1);

namespace WidgetProbes {

::testing::AssertionResult saveScreenshot(QWidget *widget, const QString &name, QImage *image, double minimumShare)
{
    const QImage shot = widget->grab().toImage();
    if (image)
        *image = shot;
    if (auto saved = TestArtifacts::saveImage(shot, name); !saved)
        return saved;
    return TestArtifacts::hasContent(shot, minimumShare);
}

::testing::AssertionResult labelsFit(QWidget *root)
{
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        // A wrapped label may narrow to its minimum width but then needs the height its text takes
        // at its current width; an unwrapped label needs its full sizeHint.
        const QSize needed = label->wordWrap()
                                 ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                                 : label->sizeHint();
        if (label->width() < needed.width() || label->height() < needed.height())
            return ::testing::AssertionFailure()
                   << "\"" << label->text().toStdString() << "\" is cut: " << label->width() << "x" << label->height()
                   << " shown, " << needed.width() << "x" << needed.height() << " needed";
    }
    return ::testing::AssertionSuccess();
}

namespace {

QRect rectIn(const QWidget *widget, const QWidget *root)
{
    // Gives the widget's rectangle in root's coordinates, so widgets under different parents can
    // be compared.
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return {};
}

} // namespace

::testing::AssertionResult showsWhole(const QWidget *widget, const QWidget *root)
{
    const QRect whole = rectIn(widget, root);
    // Each widget around it clips what lies outside it.
    for (const QWidget *around = widget->parentWidget();; around = around->parentWidget()) {
        // Example: a label at x 190 that is 40 wide, inside a parent 200 wide, shows 10 of its 40
        // columns and fails. The walk also tests root itself before it stops.
        const QRect shown = whole & rectIn(around, root);
        if (shown != whole)
            return ::testing::AssertionFailure()
                   << "\"" << textOf(widget).toStdString() << "\" is cut by " << around->metaObject()->className()
                   << " \"" << around->objectName().toStdString() << "\": only " << shown.width() << "x"
                   << shown.height() << " of its " << whole.width() << "x" << whole.height() << " show";
        if (around == root)
            return ::testing::AssertionSuccess();
    }
}

::testing::AssertionResult textsShowWhole(QWidget *root)
{
    if (auto fit = labelsFit(root); !fit)
        return fit;
    QList<const QWidget *> texts;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->isVisibleTo(root) && !textOf(widget).isEmpty())
            texts.append(widget);
    }
    for (const QWidget *text : texts) {
        if (auto whole = showsWhole(text, root); !whole)
            return whole;
        for (const QWidget *other : texts) {
            // Pairs where one widget contains the other, such as a button and a label inside it,
            // do not count as overlaps; every other pair is tested from both sides.
            if (other != text && !text->isAncestorOf(other) && !other->isAncestorOf(text) &&
                rectIn(text, root).intersects(rectIn(other, root)))
                return ::testing::AssertionFailure()
                       << "\"" << textOf(text).toStdString() << "\" overlaps \"" << textOf(other).toStdString() << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult colorNear(QRgb actual, QRgb expected, int tolerance)
{
    // Uses the same sum of channel differences as hasContent: 0x808080 against 0x8a8a8a gives 30,
    // within the default 40.
    const int distance = std::abs(qRed(actual) - qRed(expected)) + std::abs(qGreen(actual) - qGreen(expected)) +
                         std::abs(qBlue(actual) - qBlue(expected));
    if (distance <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << QColor(actual).name().toStdString() << " is not near "
                                         << QColor(expected).name().toStdString() << " (distance " << distance << ")";
}

void runDeferredDeletes()
{
    // A null receiver sends the pending DeferredDelete events of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void pressNativeKey(QWidget *focus, int qtKey, Qt::KeyboardModifiers modifiers, quint32 xKeycode, quint32 xState,
                    const QString &text)
{
    // A true return means a shortcut accepted the override; then neither the press nor the release
    // reaches the focus widget. The timestamp is 0.
    if (qt_sendShortcutOverrideEvent(focus, 0, qtKey, modifiers, text))
        return; // a shortcut of the window took it
    // The native virtual key is 0; only the scan code and the modifier state carry X values.
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, xKeycode, 0, xState, text);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, xKeycode, 0, xState, text);
    QApplication::sendEvent(focus, &release);
}

} // namespace WidgetProbes
