#pragma once

#include <QWidget>

// A hairline that fades in from the leading edge, is strongest a third of the way along, and fades out again.
class ElegantDivider : public QWidget
{
    Q_OBJECT

public:
    ElegantDivider(double opacity, int height, QWidget *parent = nullptr);

    double lineOpacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity;
};
