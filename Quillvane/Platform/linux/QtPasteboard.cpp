/*
 * Writes and reads plain text on the system clipboard, not the X11 selection buffer.
 */
#include "QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

void QtPasteboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString QtPasteboard::text() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}
