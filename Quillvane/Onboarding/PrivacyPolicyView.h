#pragma once

#include "LegalTextView.h"

// The privacy policy, true of Quillvane on Linux: what stays on the computer, what reaches DeepL, Anthropic and the
// translation relay when the user turns them on, and what does not exist.
class PrivacyPolicyView : public LegalTextView
{
    Q_OBJECT

public:
    explicit PrivacyPolicyView(std::function<void()> dismiss = {}, QWidget *parent = nullptr);

    static QList<Section> policySections();
};
