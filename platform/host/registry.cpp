/*
 * Keeps registry keys and their values in memory and hands out handles to the keys. OpenKey and
 * CreateKey turn a root and path into a handle, through which Set, GetString and DeleteValue reach
 * the values directly. Read goes by path instead and leaves the count of open handles alone. One
 * mutex guards the map and that count.
 */
#include "host/registry.h"

#include <algorithm>

namespace {

std::string Folded(std::string text) {
    // Taken as unsigned char because std::tolower is undefined for the negative values a plain
    // char can hold.
    std::ranges::transform(text, text.begin(), [](unsigned char letter) { return std::tolower(letter); });
    return text;
}

} // namespace

// Keys are never deleted, so a key's handle is simply the address of its values.
TAVIRegistryKey HostRegistry::OpenKey(TAVIRegistryRoot root, const std::string& path) {
    std::scoped_lock lock(m_mutex);
    const auto found = m_keys.find({root, Folded(path)});
    if (found == m_keys.end())
        return nullptr;
    ++m_openKeys;
    return reinterpret_cast<TAVIRegistryKey>(&found->second);
}

TAVIRegistryKey HostRegistry::CreateKey(TAVIRegistryRoot root, const std::string& path, uint32_t, void*) {
    std::scoped_lock lock(m_mutex);
    // Adds the parents first: for a\b\c the loop makes a and a\b, and the return statement makes
    // a\b\c. Keys that exist already keep their values.
    for (size_t end = path.find('\\'); end != std::string::npos; end = path.find('\\', end + 1))
        m_keys.try_emplace({root, Folded(path.substr(0, end))});
    ++m_openKeys;
    return reinterpret_cast<TAVIRegistryKey>(&m_keys[{root, Folded(path)}]);
}

void HostRegistry::CloseKey(TAVIRegistryKey) {
    std::scoped_lock lock(m_mutex);
    --m_openKeys;
}

void HostRegistry::Set(TAVIRegistryKey key, const std::string& name, Value value) {
    std::scoped_lock lock(m_mutex);
    journal.Add("set " + name);
    (*reinterpret_cast<Values*>(key))[Folded(name)] = std::move(value);
}

bool HostRegistry::GetString(TAVIRegistryKey key, const std::string& name, std::string& value) {
    std::scoped_lock lock(m_mutex);
    const Values& values = *reinterpret_cast<Values*>(key);
    const auto found = values.find(Folded(name));
    const auto* text = found == values.end() ? nullptr : std::get_if<std::string>(&found->second);
    // A missing name and a value of another type both give false and leave the caller's string as
    // it was.
    if (text)
        value = *text;
    return text != nullptr;
}

void HostRegistry::DeleteValue(TAVIRegistryKey key, const std::string*, const std::string& name) {
    if (!Has(2))
        return;
    std::scoped_lock lock(m_mutex);
    // Written even when the key has no such value.
    journal.Add("delete " + name);
    reinterpret_cast<Values*>(key)->erase(Folded(name));
}

std::optional<HostRegistry::Value> HostRegistry::Read(TAVIRegistryRoot root, const std::string& path,
                                                      const std::string& name) const {
    std::scoped_lock lock(m_mutex);
    const auto key = m_keys.find({root, Folded(path)});
    if (key == m_keys.end())
        return std::nullopt;
    const auto value = key->second.find(Folded(name));
    return value == key->second.end() ? std::nullopt : std::optional(value->second);
}

size_t HostRegistry::OpenKeys() const {
    std::scoped_lock lock(m_mutex);
    return m_openKeys;
}
