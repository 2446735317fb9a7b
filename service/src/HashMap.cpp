/*
 * Forwards its calls to one heap-allocated std::map that the object owns from construction to
 * destruction; a call that returns -1 leaves the map and the caller's output strings unchanged.
 */
#include "HashMap.h"

CHashMap::CHashMap() : map_(new std::map<std::string, std::string>()) {}

CHashMap::~CHashMap()
{
    map_->clear();
    delete map_;
}

int CHashMap::Add(const std::string& key, const std::string& value)
{
    // emplace keeps an existing pair and reports false in second, so a duplicate key gives -1.
    return map_->emplace(key, value).second ? 0 : -1;
}

int CHashMap::Set(const std::string& key, const std::string& value)
{
    auto it = map_->find(key);
    if (it == map_->end())
        return -1;
    it->second = value;
    return 0;
}

int CHashMap::Get(const std::string& key, std::string& value) const
{
    auto it = map_->find(key);
    if (it == map_->end())
        return -1;
    value = it->second;
    return 0;
}

int CHashMap::Contains(const std::string& key) const
{
    return map_->count(key) != 0 ? 1 : 0;
}

void CHashMap::Remove(const std::string& key)
{
    map_->erase(key);
}

int CHashMap::GetAt(int index, std::string& key, std::string& value) const
{
    if (index < 0 || static_cast<size_t>(index) >= map_->size())
        return -1;
    auto it = map_->begin();
    // Map iterators advance one node at a time, so the cost grows with index.
    std::advance(it, index);
    key = it->first;
    value = it->second;
    return 0;
}

void CHashMap::Clear()
{
    map_->clear();
}

int CHashMap::Count() const
{
    return static_cast<int>(map_->size());
}
