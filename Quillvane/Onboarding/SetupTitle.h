#pragma once

#include "Preferences/Controls/StyledLabel.h"

// The title of a setup step, centred, as wide as its text (wrapped when it is given less). A step change gives it the
// keyboard focus, so that a screen reader reads the new step; while it has the focus it shows the ring the controls
// show, around its text, so that a sighted keyboard user sees where the focus went. It is no stop for Tab.
class SetupTitle : public StyledLabel
{
    Q_OBJECT

public:
    // Room for the ring around the text.
    static constexpr QMargins kRingRoom{8, 4, 8, 4};

    explicit SetupTitle(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
