/*
 * Holds typed registry values in nested maps and notes changes to them in a journal. The three
 * setters share one private Set, so they lock, fold names and journal alike. Handles point into
 * the outer map, so they are good only while the registry object lives.
 */
#pragma once

#include "host/service.h"

#include <map>
#include <variant>

// A registry in memory. As on Windows, the case of paths and names does not matter.
class HostRegistry final : public HostService<TAVIRegistryInterface, 2> {
public:
    using Value = std::variant<uint32_t, uint64_t, std::string>;

    TAVIRegistryKey OpenKey(TAVIRegistryRoot, const std::string& path) override;
    TAVIRegistryKey CreateKey(TAVIRegistryRoot, const std::string& path, uint32_t option, void*) override;
    void CloseKey(TAVIRegistryKey) override;
    void SetDWord(TAVIRegistryKey key, const std::string& name, uint32_t value) override { Set(key, name, value); }
    void SetQWord(TAVIRegistryKey key, const std::string& name, uint64_t value) override { Set(key, name, value); }
    void SetString(TAVIRegistryKey key, const std::string& name, const std::string& value) override {
        Set(key, name, value);
    }
    bool GetString(TAVIRegistryKey, const std::string& name, std::string& value) override;
    void DeleteValue(TAVIRegistryKey, const std::string*, const std::string& name) override;

    std::optional<Value> Read(TAVIRegistryRoot, const std::string& path, const std::string& name) const;
    size_t OpenKeys() const;

    // "set <name>" and "delete <name>".
    Journal journal;

private:
    using Values = std::map<std::string, Value>;

    void Set(TAVIRegistryKey, const std::string& name, Value);

    mutable std::mutex m_mutex;
    // Has to stay a container whose elements never move, because handles are addresses of its
    // mapped values.
    std::map<std::pair<TAVIRegistryRoot, std::string>, Values> m_keys;
    // Opens less closes, not distinct keys: one key opened twice counts as 2.
    size_t m_openKeys = 0;
};
