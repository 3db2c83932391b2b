#pragma once

#include "Preferences/Controls/DesignSystem.h"

#include <QWidget>

// The badge above the setup's titles: a circle of 80 in the step's colour at 10%, and over it the application logo
// clipped to a circle of 50 (the welcome step) or the step's symbol in the step's colour.
class SetupHeaderBadge : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSize = 80;
    static constexpr int kLogoSize = 50;
    static constexpr int kSymbolSize = 38;

    explicit SetupHeaderBadge(QWidget *parent = nullptr);

    // An empty symbol shows the logo.
    void setContent(const QString &symbol, DesignSystem::NamedColor color);
    bool showsLogo() const { return m_symbol.isEmpty(); }
    QString symbol() const { return m_symbol; }
    DesignSystem::NamedColor color() const { return m_color; }

    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    DesignSystem::NamedColor m_color = DesignSystem::NamedColor::blue;
};
