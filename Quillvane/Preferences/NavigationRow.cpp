/*
 * A sidebar row painted from three animated values. m_selection drives the bar's height, the
 * chevron and the tint towards the section colour; m_icon drives the symbol's scale; m_hover
 * drives the body's lift and its hover tint. Each animation's valueChanged schedules a repaint,
 * and paintEvent reads the current values through the public getters, so what is drawn is what
 * those getters return. setSelected retargets both springs and reports the change to
 * accessibility, while entering and leaving retarget the hover animation.
 */
#include "NavigationRow.h"

#include "Controls/AccessibleControl.h"
#include "Controls/DesignSystem.h"
#include "Controls/EasedAnimation.h"
#include "Controls/SpringAnimation.h"
#include "Controls/SymbolIcon.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr DesignSystem::Spring kSelectionSpring{0.4, 0.8};
constexpr DesignSystem::Spring kIconSpring{0.3, 0.7};
// The hover tint and lift ease in and out over 200 ms.
constexpr int kHoverMs = 200;
constexpr int kBarWidth = 4;
constexpr int kIconSize = 20;
constexpr int kIconFrame = 28;
constexpr int kChevronSize = 12;
constexpr int kSpacing = 14;
constexpr int kHorizontalPadding = 16;
constexpr int kVerticalPadding = 14;
// Room inside the widget for the 2% the body grows when hovered.
constexpr int kLiftRoom = 3;

// sizeHint always measures the DemiBold title, so a row's width does not change when its selection
// does.
QFont titleFont(bool selected)
{
    return DesignSystem::font(DesignSystem::TextStyle::title2, selected ? QFont::DemiBold : QFont::Normal);
}

} // namespace

NavigationRow::NavigationRow(NavigationSection section, bool isSelected, QWidget *parent)
    : QAbstractButton(parent)
    , m_section(section)
    , m_isSelected(isSelected)
    , m_selection(new SpringAnimation(kSelectionSpring, isSelected ? 1.0 : 0.0, this))
    , m_icon(new SpringAnimation(kIconSpring, isSelected ? 1.0 : 0.0, this))
    , m_hover(new EasedAnimation(kHoverMs, QEasingCurve::InOutQuad, 0.0, this))
{
    // Before setText(), whose change would make Qt describe the row as a plain button for good.
    AccessibleControl::describe<NavigationRow>({
        .role = QAccessible::PageTab,
        .name = [](const QWidget *w) { return static_cast<const NavigationRow *>(w)->text(); },
        .state = [](const QWidget *w, QAccessible::State &state) {
            state.selectable = true;
            state.selected = static_cast<const NavigationRow *>(w)->isSelected();
        },
        .press = [](QWidget *w) { static_cast<NavigationRow *>(w)->click(); },
    });
    // Gives each row a name such as "navigationRow.General", made from the section's raw value.
    setObjectName(QStringLiteral("navigationRow.") + NavigationSections::rawValue(section));
    setText(NavigationSections::rawValue(section));
    // Tab reaches it; a click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Every animation step repaints the row.
    connect(m_selection, &SpringAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_icon, &SpringAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_hover, &EasedAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void NavigationRow::setSelected(bool selected)
{
    // Setting the same state again returns early, so the springs are not retargeted and no state
    // change is announced.
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    m_selection->setTarget(selected ? 1.0 : 0.0);
    m_icon->setTarget(selected ? 1.0 : 0.0);
    update();
    // Only the selected flag is marked as changed.
    QAccessible::State changed;
    changed.selected = true;
    AccessibleControl::notifyState(this, changed);
}

void NavigationRow::keyPressEvent(QKeyEvent *event)
{
    if (AccessibleControl::isActivation(event)) {
        click();
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // The next or previous row of the sidebar, in the sections' order; the ends stay where they are.
        const QList<NavigationRow *> rows = parentWidget()->findChildren<NavigationRow *>(Qt::FindDirectChildrenOnly);
        const qsizetype next = rows.indexOf(this) + (key == Qt::Key_Down ? 1 : -1);
        if (next >= 0 && next < rows.size())
            rows.at(next)->setFocus(Qt::TabFocusReason);
        return;
    }
    // Keys other than activation and Up/Down keep the button's usual handling.
    QAbstractButton::keyPressEvent(event);
}

double NavigationRow::barHeight() const
{
    // A spring can overshoot: below zero the bar is clamped to nothing, while above one it is
    // taller, e.g. 1.05 gives 33.6 px.
    return std::max(0.0, kBarHeight * m_selection->value());
}

double NavigationRow::iconScale() const
{
    // The symbol grows by up to 10%: 20 px at rest, 22 px when fully selected.
    return 1.0 + 0.1 * m_icon->value();
}

double NavigationRow::bodyScale() const
{
    return 1.0 + 0.02 * m_hover->value();
}

double NavigationRow::chevronProgress() const
{
    // Clamped so overshoot never gives an opacity or scale outside 0 to 1.
    return std::clamp(m_selection->value(), 0.0, 1.0);
}

QColor NavigationRow::backgroundColor() const
{
    using namespace DesignSystem;
    const QColor hovered = withAlpha(primaryLabel(palette()), 0.05 * m_hover->value());
    const QColor selected = withAlpha(color(NavigationSections::color(m_section), this), 0.1);
    const double t = std::clamp(m_selection->value(), 0.0, 1.0);
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    // Premultiplied blend, so a fading tint does not darken on the way.
    const double alpha = mix(hovered.alphaF(), selected.alphaF());
    // Both ends fully transparent: returning early avoids dividing by zero below.
    if (alpha <= 0)
        return Qt::transparent;
    const auto channel = [&](double h, double s) { return mix(h * hovered.alphaF(), s * selected.alphaF()) / alpha; };
    return QColor::fromRgbF(float(channel(hovered.redF(), selected.redF())),
                            float(channel(hovered.greenF(), selected.greenF())),
                            float(channel(hovered.blueF(), selected.blueF())), float(alpha));
}

bool NavigationRow::isAnimating() const
{
    // True while any one of the three animations is still running.
    return m_selection->state() == QAbstractAnimation::Running || m_icon->state() == QAbstractAnimation::Running ||
           m_hover->state() == QAbstractAnimation::Running;
}

QSize NavigationRow::sizeHint() const
{
    const QFontMetrics metrics(titleFont(true));
    // The icon's height is taken at its largest: int(20·1.1) + 1 = 23 px.
    const int content = std::max({int(kIconSize * 1.1) + 1, metrics.height(), kChevronSize});
    const int width = kBarWidth + kHorizontalPadding + kIconFrame + kSpacing + metrics.horizontalAdvance(text()) +
                      kSpacing + kChevronSize + kHorizontalPadding + kLiftRoom;
    // The extra 2 px cover the body's 1 px inset at the top and the bottom.
    return QSize(width, content + 2 * kVerticalPadding + 2);
}

void NavigationRow::enterEvent(QEnterEvent *event)
{
    // Only the target changes; the eased animation moves the tint and lift there.
    m_isHovered = true;
    m_hover->setTarget(1.0);
    QAbstractButton::enterEvent(event);
}

void NavigationRow::leaveEvent(QEvent *event)
{
    m_isHovered = false;
    m_hover->setTarget(0.0);
    QAbstractButton::leaveEvent(event);
}

void NavigationRow::paintEvent(QPaintEvent *)
{
    using namespace DesignSystem;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = color(NavigationSections::color(m_section), this);

    // The bar, centred on the row's height.
    const double bar = barHeight();
    // A bar that has nearly shrunk away is not drawn.
    if (bar > 0.01)
        painter.fillPath(continuousRoundedRect(QRectF(0, (height() - bar) / 2, kBarWidth, bar), 2), tint);

    // The body, lifted about its centre while hovered.
    const QRectF body(kBarWidth, 1, width() - kBarWidth - kLiftRoom, height() - 2);
    // Translating to the centre, scaling and translating back grows the body about its centre
    // rather than its corner.
    painter.translate(body.center());
    painter.scale(bodyScale(), bodyScale());
    painter.translate(-body.center());
    painter.fillPath(continuousRoundedRect(body, 8), backgroundColor());
    if (hasFocus())
        paintFocusRing(painter, body, 8, backgroundColor(), palette());

    const QRectF content = body.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    // A 28 px wide slot for the symbol, which is drawn centred in it at its current scale.
    const QRectF iconFrame(content.left(), content.center().y() - kIconSize / 2.0, kIconFrame, kIconSize);
    const double scale = iconScale();
    const QSizeF iconSize(kIconSize * scale, kIconSize * scale);
    SymbolIcon::paint(painter,
                      QRectF(iconFrame.center() - QPointF(iconSize.width() / 2, iconSize.height() / 2), iconSize),
                      NavigationSections::icon(m_section), tint);

    painter.setFont(titleFont(m_isSelected));
    painter.setPen(m_isSelected ? primaryLabel(palette()) : secondaryLabel(palette()));
    // The title ends before the chevron's slot even when no chevron is drawn, so it does not move
    // when selection changes.
    const QRectF title(iconFrame.right() + kSpacing, content.top(),
                       content.right() - kChevronSize - kSpacing - iconFrame.right() - kSpacing, content.height());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text());

    const double chevron = chevronProgress();
    // The chevron fades and scales from its centre together; save and restore keep that opacity
    // and transform away from anything drawn later.
    if (chevron > 0.001) {
        const QPointF centre(content.right() - kChevronSize / 2.0, content.center().y());
        painter.save();
        painter.setOpacity(chevron);
        painter.translate(centre);
        painter.scale(chevron, chevron);
        painter.translate(-centre);
        SymbolIcon::paint(
            painter,
            QRectF(centre - QPointF(kChevronSize / 2.0, kChevronSize / 2.0), QSizeF(kChevronSize, kChevronSize)),
            QStringLiteral("chevron.right"), tint);
        painter.restore();
    }
}
