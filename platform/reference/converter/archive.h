/*
 * Writes values into a flat byte vector and reads them back in the same order. Numbers and
 * enumerations are stored as their memory image, strings and vectors behind a 32-bit count,
 * variants behind a one-byte index, and other structures through their Describe function, which
 * calls the archive again for the fields. Nothing in the bytes names a field, so the order and
 * types in Describe are the format. Short input does not interrupt a reader, so its caller has to
 * check Failed() or ReadAll() afterwards.
 */
#pragma once

// Records as bytes, without padding or pointers. A structure takes part through a function in this namespace,
//
//     void Describe(auto& archive, Thing& thing) { archive(thing.first, thing.second); }
//
// which serves for writing and for reading.

#include "os/flags.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace converter {

template <class T>
concept Number = std::is_arithmetic_v<T> || std::is_enum_v<T>;

class ByteWriter {
public:
    void operator()(const auto&... values) { (Write(values), ...); }

    void Append(std::span<const std::byte> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void AppendImage(const auto& value) { Append(std::as_bytes(std::span(&value, 1))); }
    // Replaces bytes already written and does not grow the vector, so offset plus the value's size
    // must not pass Size().
    void Overwrite(size_t offset, const auto& value) { std::memcpy(m_bytes.data() + offset, &value, sizeof value); }

    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    std::vector<std::byte> Take() { return std::move(m_bytes); }

private:
    template <class T>
    void Write(const T& value) {
        // Describe takes a mutable reference because it also serves for reading, hence the cast;
        // it must not change the value here.
        if constexpr (Number<T>)
            AppendImage(value);
        else
            Describe(*this, const_cast<T&>(value));
    }
    void Write(const std::string& text) {
        Write(static_cast<uint32_t>(text.size()));
        Append(std::as_bytes(std::span(text)));
    }
    template <class E>
    void Write(const Flags<E>& flags) {
        Write(flags.ToBits());
    }
    template <class T>
    void Write(const std::vector<T>& values) {
        Write(static_cast<uint32_t>(values.size()));
        for (const T& value : values)
            Write(value);
    }
    template <class... T>
    void Write(const std::variant<T...>& variant) {
        Write(static_cast<uint8_t>(variant.index()));
        std::visit(*this, variant);
    }

    std::vector<std::byte> m_bytes;
};

// Once it has run out of bytes it reads zeros and Failed() stays true.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::byte> bytes, uint64_t offset = 0) : m_rest(bytes) { Take(offset); }

    void operator()(auto&... values) { (Read(values), ...); }

    // The result points into the source bytes, which must outlive it. With 6 bytes left, taking 4
    // leaves 2, and taking 4 again fails, returns nothing and drops those 2.
    std::span<const std::byte> Take(uint64_t size) {
        if (size > m_rest.size()) {
            Fail();
            return {};
        }
        const std::span taken = m_rest.first(size);
        m_rest = m_rest.subspan(size);
        return taken;
    }
    template <class T>
    T TakeImage() {
        T value{};
        if (const std::span bytes = Take(sizeof value); !bytes.empty())
            std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }

    void Fail() {
        m_failed = true;
        m_rest = {};
    }
    bool Failed() const { return m_failed; }
    // Also false when bytes are left over, which Failed() does not notice.
    bool ReadAll() const { return !m_failed && m_rest.empty(); }

private:
    template <class T>
    void Read(T& value) {
        if constexpr (Number<T>)
            value = TakeImage<T>();
        else
            Describe(*this, value);
    }
    // A non-zero byte becomes true, because copying an arbitrary byte straight into a bool is
    // undefined.
    void Read(bool& value) { value = TakeImage<uint8_t>() != 0; }
    void Read(std::string& text) {
        const std::span bytes = Take(TakeImage<uint32_t>());
        text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    template <class E>
    void Read(Flags<E>& flags) {
        flags = TakeImage<E>();
    }
    template <class T>
    void Read(std::vector<T>& values) {
        values.clear();
        // Elements are added one by one rather than reserved from the count, so a count beyond the
        // bytes ends at the element that runs out. That element stays in the vector.
        for (uint32_t count = TakeImage<uint32_t>(); count > 0 && !m_failed; --count)
            Read(values.emplace_back());
    }
    template <class... T>
    void Read(std::variant<T...>& variant) {
        const uint8_t index = TakeImage<uint8_t>();
        if (index >= sizeof...(T))
            return Fail();
        // Counts through the alternatives and fills the one whose turn matches: with index 1 the
        // second is emplaced and read, and the others are skipped.
        uint8_t alternative = 0;
        ((alternative++ == index ? Read(variant.template emplace<T>()) : void()), ...);
    }

    std::span<const std::byte> m_rest;
    bool m_failed = false;
};

void Describe(auto&, std::monostate&) {}

template <class T, size_t N>
void Describe(auto& archive, std::array<T, N>& values) {
    for (T& value : values)
        archive(value);
}

std::vector<std::byte> ToBytes(const auto&... values) {
    ByteWriter writer;
    writer(values...);
    return writer.Take();
}

} // namespace converter
