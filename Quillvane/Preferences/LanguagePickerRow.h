#pragma once

#include <QAbstractButton>

#include <optional>

// One row of the language picker's list: the language's name, under it its native name and its code in capitals,
// and a check mark when it is the current choice. The whole row is one click target; it lifts when hovered.
class LanguagePickerRow : public QAbstractButton
{
    Q_OBJECT

public:
    LanguagePickerRow(const QString &primary, const std::optional<QString> &secondary,
                      const std::optional<QString> &code, bool isSelected, QWidget *parent = nullptr);

    QString primary() const { return m_primary; }
    // The second line as shown: the native name (unless empty or the same as the first line), then the code.
    std::optional<QString> shownSecondary() const;
    std::optional<QString> shownCode() const;
    bool isSelected() const { return m_isSelected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool hasSecondLine() const;

    QString m_primary;
    std::optional<QString> m_secondary;
    std::optional<QString> m_code;
    bool m_isSelected;
};
