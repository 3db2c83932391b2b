#pragma once

#include <QLoggingCategory>

// Every log category is named "quillvane.<subsystem>.<Class>", one per class, with the subsystem in lower case:
// "dictation", "recognition", "services", "preferences", "onboarding" or "platform". Messages keep their own
// prefixes where the system has them ("[WhisperCpp] ", "[WhisperCppTranscriber] ", "🦜 "). Declared in the class's
// source file:
//
//     QUILLVANE_LOGGING_CATEGORY(lcAudioRecorder, "dictation", "AudioRecorder")
//
// A further argument is the lowest level shown by default (QtWarningMsg for chatty library output).
#define QUILLVANE_LOGGING_CATEGORY(name, subsystem, className, ...)                                                    \
    Q_LOGGING_CATEGORY(name, "quillvane." subsystem "." className __VA_OPT__(, ) __VA_ARGS__)
