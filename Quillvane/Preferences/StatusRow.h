#pragma once

#include <QWidget>

#include <functional>

class StyledLabel;

// One line of the application status: a title on the left, its value on the right in the value's colour, on the
// window background in a rounded box.
class StatusRow : public QWidget
{
    Q_OBJECT

public:
    // The value's colour, worked out from the palette so it follows light and dark.
    using ColorFor = std::function<QColor(const QWidget *)>;

    StatusRow(const QString &title, const QString &value, ColorFor color, QWidget *parent = nullptr);

    QString title() const;
    QString value() const;
    QColor valueColor() const;
    void setValue(const QString &value, ColorFor color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColor();

    StyledLabel *m_title;
    StyledLabel *m_value;
    ColorFor m_color;
};
