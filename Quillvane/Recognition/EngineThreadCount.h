#pragma once

// How many threads a recognition engine (whisper.cpp, Parakeet, the voice-activity detector) may run: the count it
// is built for, but never more than the cores the calling thread may run on. That is its CPU affinity, which the
// engine's worker threads inherit; so ask on the thread that starts the engine. The libraries' workers busy-wait for
// one another, and a single thread more than the cores turns a run of seconds into minutes. At least 1.
int engineThreadCount(int preferred);
