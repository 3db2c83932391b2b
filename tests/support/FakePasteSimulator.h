#pragma once

#include "Platform/PasteSimulator.h"

#include <functional>

// Counts the pastes; onPost lets a test look at the clipboard at the moment of the paste.
class FakePasteSimulator : public PasteSimulator
{
public:
    bool isTrusted() const override { return trusted; }
    bool postPaste() override
    {
        if (!trusted)
            return false;
        ++posts;
        if (onPost)
            onPost();
        return true;
    }

    bool trusted = true;
    int posts = 0;
    std::function<void()> onPost;
};
