#include "ModelFileReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kDirectRead = 64 << 10;

} // namespace

ModelFileReader::ModelFileReader(int descriptor)
    : m_descriptor(descriptor)
    , m_buffer(kBufferSize)
{
}

size_t ModelFileReader::read(char *output, size_t size)
{
    size_t done = take(output, size);
    if (done < size && size - done >= kDirectRead) {
        prefault(output + done, size - done);
        done += fill(output + done, size - done);
    }
    while (done < size && !m_fileEnd) {
        m_begin = 0;
        m_end = fill(m_buffer.data(), m_buffer.size());
        done += take(output + done, size - done);
    }
    if (done < size) {
        std::memset(output + done, 0, size - done);
        m_hitEnd = true;
    }
    return size;
}

size_t ModelFileReader::take(char *output, size_t size)
{
    const size_t n = std::min(size, m_end - m_begin);
    std::memcpy(output, m_buffer.data() + m_begin, n);
    m_begin += n;
    return n;
}

// Reads at the file offset until `size` bytes or the end of the file; an error counts as the end. Reaching it is
// not yet the end the library sees: that comes with the first request the file cannot fill.
size_t ModelFileReader::fill(char *output, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_descriptor, output + done, size - done, off_t(m_offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_fileEnd = true;
            break;
        }
        done += size_t(got);
        m_offset += quint64(got);
    }
    return done;
}

void ModelFileReader::prefault(char *output, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(output) + page - 1) & ~(page - 1);
    const uintptr_t last = (uintptr_t(output) + size) & ~(page - 1);
    if (last > first) // best effort: kernels before 5.14 refuse it, and the copy faults the pages in instead
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(output);
    Q_UNUSED(size);
#endif
}

size_t ModelFileReader::read(void *context, void *output, size_t size)
{
    return static_cast<ModelFileReader *>(context)->read(static_cast<char *>(output), size);
}

bool ModelFileReader::eof(void *context)
{
    return static_cast<ModelFileReader *>(context)->atEnd();
}

void ModelFileReader::close(void *) {}
