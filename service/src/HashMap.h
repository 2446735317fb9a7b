// A text-to-text map with unique, byte-wise ordered, case-sensitive keys.
#pragma once

#include <map>
#include <string>

class CHashMap {
public:
    CHashMap();
    virtual ~CHashMap();
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    // -1 when the key is present (its value is kept), else inserts; 0.
    int Add(const std::string& key, const std::string& value);
    // -1 when the key is absent (nothing is inserted), else replaces; 0.
    int Set(const std::string& key, const std::string& value);
    // -1 when the key is absent, else copies the value out; 0.
    int Get(const std::string& key, std::string& value) const;
    // 1 when the key is present, else 0.
    int Contains(const std::string& key) const;
    void Remove(const std::string& key);
    // The pair at position index of the key order; -1 when out of range.
    int GetAt(int index, std::string& key, std::string& value) const;
    void Clear();
    int Count() const;

private:
    std::map<std::string, std::string>* map_;
};
