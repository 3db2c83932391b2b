#include "SetupTitle.h"

#include <QPainter>

namespace {

constexpr qreal kRadius = 6;

} // namespace

SetupTitle::SetupTitle(QWidget *parent)
    : StyledLabel(QString(), DesignSystem::font(DesignSystem::TextStyle::title, QFont::Bold), QPalette::WindowText,
                  parent)
{
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setWordWrap(true);
    setContentsMargins(kRingRoom);
    setFocusPolicy(Qt::ClickFocus);
}

QSize SetupTitle::sizeHint() const
{
    // A wrapping label would ask for a narrow column; the title asks for its text on one line.
    const int width =
        fontMetrics().boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), int(alignment()), text()).width() +
        kRingRoom.left() + kRingRoom.right();
    return {width, heightForWidth(width)};
}

void SetupTitle::paintEvent(QPaintEvent *event)
{
    StyledLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    DesignSystem::paintFocusRing(painter, QRectF(rect()), kRadius, Qt::transparent, palette());
}
