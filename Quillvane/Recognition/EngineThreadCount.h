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

// Ends the calling thread's team of engine worker threads; call it after each run, on the thread that ran it. The
// libraries' OpenMP runtime keeps a team for every thread that ever ran a computation, and once the teams together
// outnumber the CPUs, every worker stops spinning between steps and sleeps instead: a warm whisper.cpp transcription
// with 6 threads on 8 CPUs took 2.7 s instead of 1.3 s while another engine thread's idle team of 6 was left. The
// next run starts its team again, in well under a millisecond.
void releaseEngineWorkers();
