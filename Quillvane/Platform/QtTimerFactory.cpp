#include "QtTimerFactory.h"

#include <QTimer>

#include <utility>

namespace {

class QtTimer final : public Timer
{
public:
    explicit QtTimer(bool singleShot)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(singleShot);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, [this] {
            // A copy: the timeout may restart this timer with another one, or destroy it.
            const std::function<void()> timeout = m_timeout;
            bool destroyed = false;
            bool *const outer = std::exchange(m_destroyed, &destroyed);
            timeout();
            if (destroyed) {
                if (outer)
                    *outer = true;
                return;
            }
            m_destroyed = outer;
        });
    }

    ~QtTimer() override
    {
        if (m_destroyed) {
            // Destroyed from its own timeout: the QTimer is still inside its signal and goes once that returned.
            *m_destroyed = true;
            m_timer->disconnect();
            m_timer->stop();
            m_timer->deleteLater();
            return;
        }
        delete m_timer;
    }

    void start(std::chrono::milliseconds interval, std::function<void()> timeout) override
    {
        m_timeout = std::move(timeout);
        m_timer->start(interval);
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer *m_timer;
    std::function<void()> m_timeout;
    // Set while the timeout runs, to tell it that this object is gone.
    bool *m_destroyed = nullptr;
};

} // namespace

std::unique_ptr<Timer> QtTimerFactory::repeating()
{
    return std::make_unique<QtTimer>(false);
}

std::unique_ptr<Timer> QtTimerFactory::singleShot()
{
    return std::make_unique<QtTimer>(true);
}

TimerFactory &TimerFactory::system()
{
    static QtTimerFactory factory;
    return factory;
}
