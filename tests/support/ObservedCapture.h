/*
 * Wraps another audio capture so that each block of samples passes to an observer and then to the
 * recorder's handler. Apart from start, every call is forwarded unchanged to the wrapped capture.
 */
#pragma once

#include "Platform/AudioCapture.h"

#include <functional>
#include <memory>

// Another capture, with an observer that sees every block of samples before the recorder does.
class ObservedCapture : public AudioCapture
{
public:
    using Observer = std::function<void(std::span<const qint16> samples)>;

    ObservedCapture(std::unique_ptr<AudioCapture> inner, Observer observer)
        : m_inner(std::move(inner))
        , m_observer(std::move(observer))
    {
    }
    bool start(SampleHandler handler) override
    {
        // The lambda keeps `this` and takes ownership of the handler. The observer runs first, so
        // it sees each block before the recorder does.
        return m_inner->start([this, handler = std::move(handler)](std::span<const qint16> samples) {
            m_observer(samples);
            handler(samples);
        });
    }
    void stop() override { m_inner->stop(); }
    QByteArray deviceId() const override { return m_inner->deviceId(); }
    QString deviceDescription() const override { return m_inner->deviceDescription(); }
    QString errorString() const override { return m_inner->errorString(); }

private:
    std::unique_ptr<AudioCapture> m_inner;
    Observer m_observer;
};
