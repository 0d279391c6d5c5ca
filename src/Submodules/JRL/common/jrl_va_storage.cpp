/*
 * Reserves one anonymous mapping for recorded commands and hands touched pages back on request.
 * Trim looks no further than the high-water mark, so a size has to go through NoteUsed before its
 * pages can be released.
 */
#include "Submodules/JRL/common/jrl_va_storage.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace jrl {
namespace {

constexpr size_t kSmallestReservation = 64 << 10;

size_t RoundToPages(size_t size) {
    return AlignUp<size_t>(size, getpagesize());
}

} // namespace

JRLVAStorage::JRLVAStorage() {
    // Halves on each refusal, from 64 MiB down to 64 KiB: eleven attempts before the fatal log.
    for (size_t size = kSize; size >= kSmallestReservation; size /= 2) {
        void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base != MAP_FAILED) {
            madvise(base, size, MADV_DONTFORK);
            m_bytes = {static_cast<std::byte*>(base), size};
            return;
        }
    }
    VLM_FATAL("Out of address space for recorded commands");
}

JRLVAStorage::~JRLVAStorage() {
    munmap(m_bytes.data(), m_bytes.size());
}

void JRLVAStorage::NoteUsed(size_t size) {
    m_highWaterMark = std::max(m_highWaterMark, RoundToPages(size));
}

void JRLVAStorage::Trim(size_t keep) {
    keep = RoundToPages(keep);
    // The mark falls only when madvise succeeds, so after a failure a later Trim still covers the
    // same pages.
    if (keep < m_highWaterMark && madvise(m_bytes.data() + keep, m_highWaterMark - keep, MADV_DONTNEED) == 0)
        m_highWaterMark = keep;
}

} // namespace jrl
