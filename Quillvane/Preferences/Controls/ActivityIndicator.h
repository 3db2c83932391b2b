#pragma once

#include <QWidget>

class QVariantAnimation;

// An indeterminate spinning indicator: twelve spokes, one brighter in turn, a turn a second. It turns only while
// it is shown.
class ActivityIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit ActivityIndicator(int diameter, QWidget *parent = nullptr);

    bool isSpinning() const;
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QVariantAnimation *m_turn;
};
