#pragma once

#include "LegalTextView.h"

// The terms of service. Their section numbers skip 3 and 8, as the terms have always been numbered.
class TermsOfServiceView : public LegalTextView
{
    Q_OBJECT

public:
    explicit TermsOfServiceView(std::function<void()> dismiss = {}, QWidget *parent = nullptr);

    static QList<Section> termsSections();
};
