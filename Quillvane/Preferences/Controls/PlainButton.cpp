#include "PlainButton.h"

#include "AccessibleControl.h"
#include "StyledLabel.h"

#include <QChildEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

PlainButton::PlainButton(QWidget *parent)
    : QAbstractButton(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    AccessibleControl::describe<PlainButton>({
        .role = QAccessible::Button,
        .name = [](const QWidget *w) { return static_cast<const PlainButton *>(w)->labelText(); },
        .state = [](const QWidget *w, QAccessible::State &state) {
            state.pressed = static_cast<const PlainButton *>(w)->isDown();
        },
        .press = [](QWidget *w) { static_cast<PlainButton *>(w)->click(); },
    });
}

QString PlainButton::labelText() const
{
    QStringList texts;
    for (int i = 0; i < m_row->count(); ++i) {
        const auto *label = qobject_cast<const QLabel *>(m_row->itemAt(i)->widget());
        if (label && !label->isHidden() && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts.join(QLatin1Char(' '));
}

SymbolView *PlainButton::addSymbol(const QString &name, int size, SymbolView::ColorFor color)
{
    auto *symbol = new SymbolView(name, QSize(size, size), std::move(color), this);
    m_row->addWidget(symbol, 0, Qt::AlignVCenter);
    return symbol;
}

StyledLabel *PlainButton::addText(const QString &text, const QFont &font, QPalette::ColorRole role)
{
    auto *label = new StyledLabel(text, font, role, this);
    m_row->addWidget(label, 0, Qt::AlignVCenter);
    return label;
}

StyledLabel *PlainButton::addText(const QString &text, const QFont &font, DesignSystem::NamedColor color)
{
    auto *label = new StyledLabel(text, font, color, this);
    m_row->addWidget(label, 0, Qt::AlignVCenter);
    return label;
}

void PlainButton::setFill(std::optional<DesignSystem::NamedColor> color, qreal radius)
{
    m_fill = color;
    m_radius = radius;
    update();
}

void PlainButton::setPadding(int horizontal, int vertical)
{
    m_row->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

QColor PlainButton::fillColor() const
{
    return m_fill ? DesignSystem::color(*m_fill, this) : QColor(Qt::transparent);
}

QSize PlainButton::sizeHint() const
{
    return m_row->sizeHint();
}

QSize PlainButton::minimumSizeHint() const
{
    return m_row->minimumSize();
}

void PlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_fill)
        painter.fillPath(DesignSystem::continuousRoundedRect(QRectF(rect()), m_radius), fillColor());
    // The keyboard focus: inside the fill, in the label's white; else in the accent colour.
    if (hasFocus())
        DesignSystem::paintFocusRing(painter, QRectF(rect()), m_radius,
                                     m_fill ? QColor(Qt::white) : DesignSystem::accent(palette()), m_fill ? 3 : 1);
}

void PlainButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // The whole label fades; a disabled button keeps its colours.
        if (isEnabled()) {
            setGraphicsEffect(nullptr);
        } else {
            auto *fade = new QGraphicsOpacityEffect(this);
            fade->setOpacity(0.5);
            setGraphicsEffect(fade);
        }
    }
}

void PlainButton::childEvent(QChildEvent *event)
{
    QAbstractButton::childEvent(event);
    // The label's parts let clicks through to the button.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget *>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
}
