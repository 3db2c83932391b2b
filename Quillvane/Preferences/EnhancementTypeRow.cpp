/*
 * Builds and draws one selectable row. The constructor lays out the title, a description held to
 * two lines and a check mark, and creates two eased values, one for selection and one for hover.
 * The colour, width and scale getters blend the rest, hover and selected looks from those two
 * values, and paintEvent draws only from the getters, so they report what is on screen even
 * mid-animation. A click or activation key only runs the action; the row is marked through
 * setSelected, which EnhancementTypeSelector calls once the controller reports the new kind.
 */
#include "EnhancementTypeRow.h"

#include "Controls/AccessibleControl.h"
#include "Controls/DesignSystem.h"
#include "Controls/EasedAnimation.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

} // namespace

EnhancementTypeRow::EnhancementTypeRow(EnhancementType type, bool isSelected, std::function<void()> action,
                                       QWidget *parent)
    : QWidget(parent)
    , m_type(type)
    , m_isSelected(isSelected)
    , m_action(std::move(action))
{
    using namespace DesignSystem;
    setObjectName(QStringLiteral("enhancementTypeRow.") + type.rawValue());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The accessible choice calls choose, the same path as a click or Space and Return.
    AccessibleControl::describe<EnhancementTypeRow>(
        AccessibleControl::choice<EnhancementTypeRow>([](EnhancementTypeRow *row) { row->choose(); }));
    setAccessibleName(type.rawValue());
    setAccessibleDescription(description(type));
    // Starts at 1 for a row created selected and at 0 otherwise.
    m_selection = new EasedAnimation(kAnimationMs, QEasingCurve::InOutQuad, isSelected ? 1.0 : 0.0, this);
    m_hover = new EasedAnimation(kAnimationMs, QEasingCurve::InOutQuad, 0.0, this);
    connect(m_selection, &EasedAnimation::valueChanged, this, [this] {
        // The mark stays shown while the value is above zero, so on deselection it fades with the
        // colour's alpha and hides only at 0; m_isSelected keeps it shown at value 0 just after
        // selecting.
        m_check->setVisible(m_selection->value() > 0.0 || m_isSelected);
        m_check->setColor(SymbolView::named(NamedColor::blue, m_selection->value()));
        update();
    });
    // Hover only repaints; the getters read its value.
    connect(m_hover, &EasedAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The type's own names, not looked up.
    texts->addWidget(new StyledLabel(type.rawValue(), DesignSystem::font(TextStyle::body, QFont::Medium),
                                     QPalette::WindowText, this));
    auto *detail =
        new StyledLabel(description(type), DesignSystem::font(TextStyle::caption), QPalette::PlaceholderText, this);
    detail->setWordWrap(true);
    // At most two lines.
    detail->setMaximumHeight(QFontMetrics(detail->font())
                                 .boundingRect(QRect(0, 0, 10000, 0), Qt::TextWordWrap, QStringLiteral("A\nA"))
                                 .height());
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    m_check = new SymbolView(QStringLiteral("checkmark.circle.fill"), QSize(18, 18),
                             SymbolView::named(NamedColor::blue), this);
    m_check->setObjectName(QStringLiteral("checkmark"));
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    // The mark keeps its place when hidden, so the texts do not move.
    QSizePolicy keep = m_check->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_check->setSizePolicy(keep);
    m_check->setVisible(isSelected);
}

QString EnhancementTypeRow::description(EnhancementType type)
{
    switch (type) {
    case EnhancementType::email:
        return QStringLiteral("Transform into a professional email");
    case EnhancementType::note:
        return QStringLiteral("Organize into structured notes");
    case EnhancementType::summary:
        return QStringLiteral("Clean up and format text");
    }
    // Reached only for a value outside the three cases, which gets an empty description.
    return {};
}

void EnhancementTypeRow::setSelected(bool selected)
{
    // Setting the same value again neither restarts the animation nor sends an accessibility
    // notice.
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    m_selection->setTarget(selected ? 1.0 : 0.0);
    // Only the checked flag is marked, telling screen readers the checked state changed.
    QAccessible::State changed;
    changed.checked = true;
    AccessibleControl::notifyState(this, changed);
    // The mark appears at once on selecting; hiding it is left to the selection handler when the
    // value reaches 0.
    if (selected)
        m_check->setVisible(true);
}

bool EnhancementTypeRow::isAnimating() const
{
    return m_selection->state() == QAbstractAnimation::Running || m_hover->state() == QAbstractAnimation::Running;
}

QColor EnhancementTypeRow::outlineColor() const
{
    using namespace DesignSystem;
    const QColor blue = color(NamedColor::blue, this);
    // Rest is gray at 30%, hover blends to blue at 50%, selection then pulls toward solid blue:
    // hover 1 and selection 0.5 give blue at 75% alpha.
    const QColor rest = mix(withAlpha(color(NamedColor::gray, this), 0.3), withAlpha(blue, 0.5), m_hover->value());
    return mix(rest, blue, m_selection->value());
}

double EnhancementTypeRow::outlineWidth() const
{
    // From 1 pixel unselected to 2 selected.
    return 1.0 + m_selection->value();
}

QColor EnhancementTypeRow::fillColor() const
{
    using namespace DesignSystem;
    const QColor blue = color(NamedColor::blue, this);
    // Transparent at rest, blue at 2% hovered, 5% selected.
    const QColor rest = mix(withAlpha(blue, 0.0), withAlpha(blue, 0.02), m_hover->value());
    return mix(rest, withAlpha(blue, 0.05), m_selection->value());
}

double EnhancementTypeRow::scale() const
{
    // Grows by at most 0.5% under the pointer.
    return 1.0 + 0.005 * m_hover->value();
}

void EnhancementTypeRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaling about the centre makes the row grow evenly in place rather than toward the bottom
    // right.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(scale(), scale());
    painter.translate(-centre);
    const double width = outlineWidth();
    // The stroke straddles the path, so the box is inset by half the pen plus one pixel: a 2-pixel
    // outline gives a 2-pixel inset.
    const QRectF box = QRectF(rect()).adjusted(width / 2 + 1, width / 2 + 1, -width / 2 - 1, -width / 2 - 1);
    const QPainterPath shape = DesignSystem::continuousRoundedRect(box, 8);
    painter.fillPath(shape, fillColor());
    painter.setPen(QPen(outlineColor(), width));
    painter.drawPath(shape);
    if (hasFocus())
        DesignSystem::paintFocusRing(painter, box, 8, fillColor(), palette(), width / 2 + 2);
}

void EnhancementTypeRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release inside the row counts; pressing and dragging out does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        choose();
}

void EnhancementTypeRow::choose()
{
    // An empty action makes the row inert.
    if (m_action)
        m_action();
}

void EnhancementTypeRow::keyPressEvent(QKeyEvent *event)
{
    if (AccessibleControl::isActivation(event)) {
        choose();
        return;
    }
    // Keys other than activation go to QWidget, so they are not swallowed here.
    QWidget::keyPressEvent(event);
}

void EnhancementTypeRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // The flag flips at once while the look eases toward it.
    m_isHovered = true;
    m_hover->setTarget(1.0);
}

void EnhancementTypeRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_isHovered = false;
    m_hover->setTarget(0.0);
}
