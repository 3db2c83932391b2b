#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

// Feeds a library's model loader from the descriptor of a file that was just checked, so what it loads is what was
// checked even if the path is replaced meanwhile. Headers and vocabularies arrive as many reads of a few bytes:
// they come from a large buffer. Tensor data goes straight from the file into the library's memory, whose pages are
// populated in one call first: faulting them in one at a time during the copy costs as much as the copy itself.
//
// whisper.cpp's loaders (whisper, Parakeet, voice activity) take the three functions below with this object as
// their context.
class ModelFileReader
{
public:
    explicit ModelFileReader(int descriptor);

    // Always reports `size`: like the library's own stream loader, a short read marks the end and the rest is
    // zeroed rather than left uninitialised.
    size_t read(char *output, size_t size);
    bool atEnd() const { return m_hitEnd; }

    static size_t read(void *context, void *output, size_t size);
    static bool eof(void *context);
    static void close(void *context);

    // A library's loader (whisper's or parakeet's: same members, different types) that reads through this reader.
    template <typename Loader> Loader loader()
    {
        Loader loader{};
        loader.context = this;
        loader.read = read;
        loader.eof = eof;
        loader.close = close;
        return loader;
    }

private:
    size_t take(char *output, size_t size);
    size_t fill(char *output, size_t size);
    static void prefault(char *output, size_t size);

    int m_descriptor;
    quint64 m_offset = 0;
    std::vector<char> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_fileEnd = false;
    bool m_hitEnd = false;
};
