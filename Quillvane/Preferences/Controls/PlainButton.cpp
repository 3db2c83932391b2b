/*
 * A bezel-less button whose label is a horizontal layout of symbol and text widgets, added through
 * addSymbol() and addText(); both size hints come straight from that layout. applyLook() rebuilds
 * the look whenever the fill, the enabled state or the palette changes: a filled button gets a
 * rewritten palette, and an unfilled disabled one gets a half-opacity effect. The m_applying flag
 * stops applyLook()'s own setPalette() from re-entering it through changeEvent(). Each child
 * widget is made transparent to mouse events, so presses on the label reach the button.
 */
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
    // Room for the focus ring beside the label; a filled button sets its own padding.
    m_row->setContentsMargins(5, 3, 5, 3);
    m_row->setSpacing(6);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The name is read from labelText() on each query, so it follows later text changes. Pressed
    // is reported while the button is down, and the press action goes through click(), so clicked
    // is emitted as for a mouse click.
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
    // Only row items that are QLabels count, and hidden or empty ones are skipped: the labels
    // "Add" and "Item" read as "Add Item", and a row of symbols only gives an empty name.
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
    applyLook();
    update();
}

void PlainButton::applyLook()
{
    // Filled: the label is white on the filled shade, and a disabled one is a neutral face with a dimmer label;
    // the label's parts take their colour from the button's palette (WindowText or BrightText). Unfilled, the whole
    // label fades when disabled.
    setGraphicsEffect(nullptr);
    // The palette is set per colour group, so the Disabled group's colour takes over by itself
    // when the button is disabled, with no second pass.
    if (m_fill) {
        // setPalette() sends a PaletteChange; without this flag changeEvent() would call
        // applyLook() again, and that call would set the palette once more.
        m_applying = true;
        QPalette p = palette();
        const QColor disabled = DesignSystem::disabledText(DesignSystem::appearance(p));
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::BrightText}) {
            p.setColor(QPalette::Active, role, Qt::white);
            p.setColor(QPalette::Inactive, role, Qt::white);
            p.setColor(QPalette::Disabled, role, disabled);
        }
        setPalette(p);
        m_applying = false;
    } else if (!isEnabled()) {
        // setGraphicsEffect() deletes the effect it replaces, so each pass can make a fresh one,
        // and the reset at the top of this method removes an earlier fade.
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.5);
        setGraphicsEffect(fade);
    }
}

void PlainButton::setPadding(int horizontal, int vertical)
{
    // Replaces the default 5/3 focus-ring margins; the size hints follow because they come from
    // the layout.
    m_row->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

QColor PlainButton::fillColor() const
{
    // Unfilled, the focus ring is also given a transparent face colour.
    if (!m_fill)
        return Qt::transparent;
    const DesignSystem::Appearance look = DesignSystem::appearance(this);
    // Disabled, the face is neutral whatever the named colour is.
    return isEnabled() ? DesignSystem::filledColor(*m_fill, look) : DesignSystem::disabledFace(look);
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
    // The face is painted before the focus ring, so the ring lies on top.
    if (m_fill)
        DesignSystem::paintButtonFace(painter, QRectF(rect()), m_radius, fillColor(), palette());
    if (hasFocus())
        DesignSystem::paintFocusRing(painter, QRectF(rect()), m_radius, fillColor(), palette());
}

void PlainButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // The base handler runs first. EnabledChange always reapplies, to add or remove the fade; a
    // PaletteChange is ignored while applyLook() is setting the palette itself.
    if (event->type() == QEvent::EnabledChange || (event->type() == QEvent::PaletteChange && !m_applying))
        applyLook();
}

void PlainButton::childEvent(QChildEvent *event)
{
    QAbstractButton::childEvent(event);
    // The label's parts let clicks through to the button.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget *>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
}
