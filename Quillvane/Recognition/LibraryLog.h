#pragma once

// whisper.cpp's libraries (whisper with its voice-activity detector, Parakeet, ggml under both) log through global
// callbacks, to standard error unless told otherwise. install() sends all of them into our logging, once per
// process; every engine calls it before its first library call. Debug output is dropped: it can hold decoded tokens.
namespace LibraryLog {

void install();

} // namespace LibraryLog
