#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Brannic::Engine {

// The header of a frame: FITS keyword to value text. Keys compare ordinally
// without regard to ASCII case ("object" finds "OBJECT"); a key keeps the
// spelling it was first stored with. Iteration follows first insertion, so the
// map lists keywords in the order the header holds them; replacing a value keeps
// the keyword's place.
class HeaderMap {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Adds the keyword or replaces its value.
  void Set(std::string_view key, std::string_view value);
  // Removes the keyword; returns whether it was there.
  bool Remove(std::string_view key);

  // The stored value, or nullptr when the keyword is absent.
  const std::string* Find(std::string_view key) const;
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }

  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
  std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

  friend bool operator==(const HeaderMap& a, const HeaderMap& b) { return a.m_entries == b.m_entries; }

  static std::string FoldCase(std::string_view key);

 private:
  std::vector<Entry> m_entries;
  std::unordered_map<std::string, std::size_t> m_index;  // folded key -> entry
};

}  // namespace Brannic::Engine
