/*
 * Reports a height equal to the content's full height times an openness from 0 to 1 that an
 * EasedAnimation moves. Each step calls moved(), which makes the layout ask for the new height and
 * repaints. The content keeps its full height from the top and is clipped by the container. When a
 * fold ends at 0 the content is deleted; the QPointer then reads null, so openness() and the size
 * hints drop to zero.
 */
#include "FoldingContainer.h"

#include "EasedAnimation.h"

#include <cmath>

FoldingContainer::FoldingContainer(int durationMs, QWidget *parent)
    : QWidget(parent)
    , m_openness(new EasedAnimation(durationMs, QEasingCurve::InOutQuad, 0.0, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_openness, &EasedAnimation::valueChanged, this, &FoldingContainer::moved);
    // finished also fires at the end of an unfold; the check keeps content that reached 1.
    connect(m_openness, &QAbstractAnimation::finished, this, [this] {
        if (m_openness->value() <= 0.0)
            delete m_content;
    });
}

void FoldingContainer::adopt(QWidget *content)
{
    if (content == m_content)
        return;
    // Any earlier content is destroyed rather than kept, and the new one is reparented and placed
    // before it shows.
    delete m_content;
    m_content = content;
    content->setParent(this);
    placeContent();
    content->show();
}

void FoldingContainer::setUnfolded(QWidget *content)
{
    adopt(content);
    m_openness->jumpTo(1.0);
    moved();
}

void FoldingContainer::unfold(QWidget *content)
{
    if (content)
        adopt(content);
    if (!m_content)
        return;
    m_openness->setTarget(1.0);
}

void FoldingContainer::fold()
{
    if (!m_content)
        return;
    // A hidden container deletes at once and jumps to 0, rather than waiting for a fold it will
    // not be seen doing.
    if (!isVisible()) {
        m_openness->jumpTo(0.0);
        delete m_content;
        moved();
        return;
    }
    m_openness->setTarget(0.0);
}

double FoldingContainer::openness() const
{
    return m_content ? m_openness->value() : 0.0;
}

int FoldingContainer::contentHeight(int width) const
{
    if (!m_content)
        return 0;
    // A heightForWidth of -1 means none, so the size hint's height stands in.
    const int forWidth = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    return forWidth >= 0 ? forWidth : m_content->sizeHint().height();
}

int FoldingContainer::heightForWidth(int width) const
{
    // Example: content 101 high at openness 0.5 gives 50.5, rounded to 51; at 0.25 a 120-high
    // content gives 30.
    return int(std::round(contentHeight(width) * openness()));
}

QSize FoldingContainer::sizeHint() const
{
    if (!m_content)
        return QSize(0, 0);
    const int width = m_content->sizeHint().width();
    return QSize(width, heightForWidth(width));
}

QSize FoldingContainer::minimumSizeHint() const
{
    return QSize(m_content ? m_content->minimumSizeHint().width() : 0, 0);
}

void FoldingContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void FoldingContainer::placeContent()
{
    // Always at its full height, from the top: the container's own height cuts it off while folding.
    if (m_content)
        m_content->setGeometry(0, 0, width(), contentHeight(width()));
}

void FoldingContainer::moved()
{
    updateGeometry();
    update();
}
