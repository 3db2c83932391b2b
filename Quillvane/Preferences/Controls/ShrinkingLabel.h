#pragma once

#include <QWidget>

// One line of text that, when its room is too narrow, first shrinks down to `minimumScale` of its size and is then
// shortened in its middle. It asks for the room of the whole text and takes whatever it is given.
class ShrinkingLabel : public QWidget
{
    Q_OBJECT

public:
    ShrinkingLabel(const QFont &font, QPalette::ColorRole role, double minimumScale, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    // What is drawn at the present width: the scale of the text and the text itself, shortened when needed.
    double shownScale() const;
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double fullWidth() const;

    QString m_text;
    double m_minimumScale;
};
