/*
 * Wraps an ElegantDivider hairline, built with 0.15 and 1, in a box with small spacing above and
 * below and none at the sides.
 */
#include "SectionDivider.h"

#include "Controls/DesignSystem.h"
#include "ElegantDivider.h"

#include <QVBoxLayout>

SectionDivider::SectionDivider(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, DesignSystem::Spacing::small, 0, DesignSystem::Spacing::small);
    layout->addWidget(new ElegantDivider(0.15, 1, this));
}
