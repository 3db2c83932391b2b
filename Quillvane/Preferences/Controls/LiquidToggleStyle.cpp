#include "LiquidToggleStyle.h"

#include "LiquidToggleView.h"

#include <QPointer>

LiquidToggleView *LiquidToggleStyle::makeBody(Configuration configuration, QWidget *parent) const
{
    auto *view = new LiquidToggleView(configuration.isOn, width, height, {}, parent);
    QPointer<LiquidToggleView> guard(view);
    auto setIsOn = std::move(configuration.setIsOn);
    // The action reads the value the switch shows now, not the one it was made with.
    QObject::connect(view, &LiquidToggleView::clicked, view, [guard, setIsOn] {
        if (guard && setIsOn)
            setIsOn(!guard->isOn());
    });
    return view;
}
