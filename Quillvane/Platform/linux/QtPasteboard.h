#pragma once

#include "Platform/Pasteboard.h"

// The X11 clipboard through QClipboard; this process owns the selection until something else takes it.
class QtPasteboard : public Pasteboard
{
public:
    void setText(const QString &text) override;
    QString text() const override;
};
