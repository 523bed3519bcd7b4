#include "core/text/utf8_sink.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Large outputs fill hundreds of megabytes of fresh memory, and taking it a
// 4 KiB page at a time costs more than receiving and decoding the data. The
// string's block is its own mapping once it is this large (glibc serves such
// requests with mmap); asking for transparent huge pages on exactly that
// mapping cuts the page faults by a factor of 512. Only a hint: where the
// block is not a whole mapping of its own nothing is changed, because a
// partial advice would split the mapping and keep realloc from moving it.
void advise_huge_pages([[maybe_unused]] void* block) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t header = 2 * sizeof(std::size_t); // glibc's chunk header
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) - header;
    const std::uintptr_t length = malloc_usable_size(block) + header;
    if (length < (8u << 20) || start % page != 0 || length % page != 0)
        return;
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
#endif
}

} // namespace

void Utf8Sink::append(const char* data, qsizetype size) {
    const qsizetype needed = m_text.size() + size; // UTF-16 units never exceed UTF-8 bytes
    if (needed > m_text.capacity()) {
        m_text.reserve(std::max(needed, m_text.capacity() * 2));
        advise_huge_pages(m_text.data_ptr().d_ptr());
    }
    QChar* begin = m_text.data();
    QChar* end = m_decoder.appendToBuffer(begin + m_text.size(), QByteArrayView(data, size));
    m_text.resize(end - begin);
}

QString Utf8Sink::finish() {
    // As a one-shot decode does: one U+FFFD for each byte left over.
    m_text.append(QString(m_decoder.pending_bytes(), QChar::ReplacementCharacter));
    if (m_text.capacity() - m_text.size() > 64 * 1024)
        m_text.squeeze();
    return std::move(m_text);
}
