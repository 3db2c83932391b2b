#pragma once

#include <QString>

// Removes what speech engines write that nobody said (tag blocks, bracketed annotations) and hesitation sounds from
// a transcription. Stateless; safe from any thread.
class TranscriptionOutputFilter
{
public:
    static QString filter(const QString &text);
};
