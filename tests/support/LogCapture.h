/*
 * Records every Qt log message with its level while an instance lives. A static handler reaches
 * the instance through a static pointer, appends the message under a mutex, and then forwards it
 * to whichever handler was installed before. Reads copy or scan the recorded lists under the same
 * mutex, so test code can inspect them while other threads are still logging.
 */
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>

// Collects the messages logged from any thread while it lives, and passes them on. One at a time.
class LogCapture
{
public:
    LogCapture()
    {
        // Set before the handler is installed, because any thread may log as soon as it is.
        s_instance = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_instance = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    QString all() const { return messages().join(QLatin1Char('\n')); }

    // Messages of this level that contain the text.
    qsizetype count(QtMsgType type, const QString &containing) const
    {
        QMutexLocker lock(&m_mutex);
        qsizetype found = 0;
        // m_types grows in step with m_messages, so index i gives the level of message i.
        for (qsizetype i = 0; i < m_messages.size(); ++i)
            found += m_types.at(i) == type && m_messages.at(i).contains(containing);
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *self = s_instance;
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_messages << message;
            self->m_types << type;
        }
        if (self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline LogCapture *s_instance = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
    QList<QtMsgType> m_types;
};
