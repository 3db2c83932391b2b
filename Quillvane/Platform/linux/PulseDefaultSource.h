#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>

// The audio server's default source, read once and then followed as the user changes it (a headset plugged in, a
// choice in the sound settings), so that starting a recording asks the server nothing. Qt 6.4 offers no way to
// follow it: its inputs' isDefault() compares them with the default sink, and neither a change of the default nor
// a new input is signalled. So this keeps a small connection of its own to the PulseAudio server (PipeWire's too)
// and reads the server information again on each server change event. Main thread only.
class PulseDefaultSource : public QObject
{
    Q_OBJECT

public:
    // Connects and waits, at most waitMs, for the server's first answer. Without a server the name stays empty; a
    // lost connection is tried again every few seconds.
    explicit PulseDefaultSource(int waitMs = 1000, QObject *parent = nullptr);
    ~PulseDefaultSource() override;

    // The default source's name (the id of its QAudioDevice); empty while unknown.
    QByteArray name() const { return m_name; }

signals:
    void nameChanged(const QByteArray &name);

private:
    class Connection;

    void connectToServer(int waitMs);
    void setName(const QByteArray &name);
    void connectionLost();

    std::unique_ptr<Connection> m_connection;
    QByteArray m_name;
    QTimer m_reconnectTimer;
};
