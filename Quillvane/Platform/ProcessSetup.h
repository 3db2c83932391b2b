#pragma once

// Done once at the top of main(), before any Qt application object or whisper.cpp call exists.
namespace ProcessSetup {

// ggml forks a debugger on a failed assertion unless told not to; a dictation app must never do that.
void prepareEnvironment();

} // namespace ProcessSetup
