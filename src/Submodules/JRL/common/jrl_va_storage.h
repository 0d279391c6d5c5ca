#pragma once

#include <cstddef>
#include <span>

namespace jrl {

// A reservation of address space whose pages come into being when they are first touched. It never moves.
class JRLVAStorage {
public:
    static constexpr size_t kSize = 64 << 20;

    // Settles for less when the system refuses the full size.
    JRLVAStorage();
    ~JRLVAStorage();
    JRLVAStorage(const JRLVAStorage&) = delete;
    JRLVAStorage& operator=(const JRLVAStorage&) = delete;

    std::span<std::byte> Bytes() const { return m_bytes; }

    // Raises the high-water mark.
    void NoteUsed(size_t size);

    // Gives the pages between `keep` and the high-water mark back to the system.
    void Trim(size_t keep);

private:
    std::span<std::byte> m_bytes;
    size_t m_highWaterMark = 0;
};

} // namespace jrl
