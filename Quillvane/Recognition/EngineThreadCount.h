#pragma once

class ProcessorLoad;

// How many threads a recognition engine (whisper.cpp, Parakeet, the voice-activity detector) may run: the count it
// is built for, but never more than the cores the calling thread may run on. That is its CPU affinity, which the
// engine's worker threads inherit; so ask on the thread that starts the engine. The libraries' workers busy-wait for
// one another, and a single thread more than the cores turns a run of seconds into minutes. At least 1.
int engineThreadCount(int preferred);

// The same, never more than the whole CPUs of the quota `load` tells (a container or unit limited to two CPUs' worth
// of time: six threads there took half as long again as two), and on a busy machine no more than the CPUs other
// work leaves free, as `load` tells just now: a worker that other work keeps off the processor holds up all the
// others at every step (with four of eight cores busy, six threads took twice as long as four). At least 2 where
// the cores and the quota allow two: fewer would halve an idle moment's speed on a guess. `load` null, or unable to
// tell: the cores and the quota alone.
int engineThreadCount(int preferred, ProcessorLoad *load);
