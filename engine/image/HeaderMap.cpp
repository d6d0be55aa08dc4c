/*
 * Entries sit in a vector in insertion order, and a hash index maps each folded key to its
 * position there, so Set and Remove must change both together.
 */
#include "engine/image/HeaderMap.h"

namespace Brannic::Engine {

std::string HeaderMap::FoldCase(std::string_view key) {
  std::string folded(key);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

void HeaderMap::Set(std::string_view key, std::string_view value) {
  std::string folded = FoldCase(key);
  const auto it = m_index.find(folded);
  if (it != m_index.end()) {
    m_entries[it->second].second.assign(value);
    return;
  }
  // The size before the append is the new entry's position, so the index is filled first.
  m_index.emplace(std::move(folded), m_entries.size());
  m_entries.emplace_back(std::string(key), std::string(value));
}

bool HeaderMap::Remove(std::string_view key) {
  const auto it = m_index.find(FoldCase(key));
  if (it == m_index.end()) return false;
  const std::size_t position = it->second;
  m_index.erase(it);
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
  // Erasing shifts later entries down: removing position 1 of 3 turns index 2 into 1.
  for (auto& [folded, index] : m_index)
    if (index > position) --index;
  return true;
}

// The pointer aims into the vector, so a later Set or Remove may invalidate it.
const std::string* HeaderMap::Find(std::string_view key) const {
  const auto it = m_index.find(FoldCase(key));
  return it == m_index.end() ? nullptr : &m_entries[it->second].second;
}

}  // namespace Brannic::Engine
