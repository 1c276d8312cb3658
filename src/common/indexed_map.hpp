#pragma once
// The object type under the project's JSON values: members kept in the order they came
// (as the interpreter's dict keeps them), found through a hash index, so that reading
// an object of n members costs n steps where a search of the members before each new
// one would cost n*n. Small objects are searched in place and get no index.
//
// The index hashes with SipHash-1-3 under a key drawn once per process, so that no
// text chosen outside can make its member names collide.

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {
namespace indexed_map_detail {

struct HashKey {
  std::uint64_t k0, k1;
};

inline const HashKey& hash_key() {
  static const HashKey key = [] {
    std::random_device device;
    auto word = [&] { return (std::uint64_t{device()} << 32) ^ std::uint64_t{device()}; };
    return HashKey{word(), word()};
  }();
  return key;
}

// SipHash-1-3 of `text` under the process's key.
inline std::uint64_t hash(std::string_view text) noexcept {
  const HashKey& key = hash_key();
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t whole = n & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m;
    std::memcpy(&m, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t last = std::uint64_t{n & 0xff} << 56;
  for (std::size_t i = whole; i < n; ++i) last |= std::uint64_t{p[i]} << (8 * (i - whole));
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace indexed_map_detail

// The map nlohmann::basic_json takes as its ObjectType: a vector of members in order,
// and, once it holds more than a few, an open-addressed table of their positions.
// A repeated key keeps its first position (operator[] and emplace find it). Erasing
// shifts the members after it and rebuilds the index: linear, as erasing is rare.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedOrderedMap {
  static_assert(std::is_same_v<Key, std::string>, "member names are std::string");

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using allocator_type = Allocator;
  using Container = std::vector<value_type, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using reverse_iterator = typename Container::reverse_iterator;
  using const_reverse_iterator = typename Container::const_reverse_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using key_compare = std::equal_to<>;

  // Any key type that reads as a text: std::string, std::string_view, const char*.
  template <class K>
  static constexpr bool is_key = std::is_convertible_v<const K&, std::string_view>;

  IndexedOrderedMap() = default;
  explicit IndexedOrderedMap(const Allocator& alloc) : items_(alloc) {}
  template <class It>
  IndexedOrderedMap(It first, It last, const Allocator& alloc = Allocator()) : items_(alloc) {
    insert(first, last);
  }
  IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : items_(alloc) {
    insert(init.begin(), init.end());
  }
  IndexedOrderedMap(const IndexedOrderedMap&) = default;
  IndexedOrderedMap(IndexedOrderedMap&&) noexcept = default;
  // Copied whole before it replaces this one: never members without their index.
  IndexedOrderedMap& operator=(const IndexedOrderedMap& other) {
    IndexedOrderedMap copy(other);
    swap(copy);
    return *this;
  }
  IndexedOrderedMap& operator=(IndexedOrderedMap&&) noexcept = default;

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  const_iterator cbegin() const noexcept { return items_.cbegin(); }
  const_iterator cend() const noexcept { return items_.cend(); }
  reverse_iterator rbegin() noexcept { return items_.rbegin(); }
  reverse_iterator rend() noexcept { return items_.rend(); }
  const_reverse_iterator rbegin() const noexcept { return items_.rbegin(); }
  const_reverse_iterator rend() const noexcept { return items_.rend(); }

  bool empty() const noexcept { return items_.empty(); }
  size_type size() const noexcept { return items_.size(); }
  size_type max_size() const noexcept { return std::min<size_type>(items_.max_size(), kMaxMembers); }
  allocator_type get_allocator() const { return items_.get_allocator(); }

  void clear() noexcept {
    items_.clear();
    slots_.clear();
  }
  void swap(IndexedOrderedMap& other) noexcept {
    items_.swap(other.items_);
    slots_.swap(other.slots_);
  }

  template <class K, std::enable_if_t<is_key<K>, int> = 0>
  std::pair<iterator, bool> emplace(K&& key, T&& value) {
    const std::string_view name(key);
    const std::uint32_t h = hash_of(name);
    if (const size_type at = locate(name, h); at != npos) return {items_.begin() + at, false};
    if (items_.size() >= kMaxMembers) throw std::length_error("too many members in one object");
    make_room();  // first, so that a failure to allocate leaves the map as it was
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                        std::forward_as_tuple(std::move(value)));
    if (!slots_.empty()) place(items_.size() - 1, h);
    return {std::prev(items_.end()), true};
  }

  template <class K, std::enable_if_t<is_key<K>, int> = 0>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  template <class K, std::enable_if_t<is_key<K>, int> = 0>
  const T& operator[](const K& key) const {
    return at(key);
  }

  template <class K, std::enable_if_t<is_key<K>, int> = 0>
  T& at(const K& key) {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class K, std::enable_if_t<is_key<K>, int> = 0>
  const T& at(const K& key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }

  template <class K, std::enable_if_t<is_key<K>, int> = 0>
  iterator find(const K& key) {
    const std::string_view name(key);
    const size_type at = locate(name, hash_of(name));
    return at == npos ? end() : items_.begin() + at;
  }
  template <class K, std::enable_if_t<is_key<K>, int> = 0>
  const_iterator find(const K& key) const {
    const std::string_view name(key);
    const size_type at = locate(name, hash_of(name));
    return at == npos ? end() : items_.begin() + at;
  }
  template <class K, std::enable_if_t<is_key<K>, int> = 0>
  size_type count(const K& key) const {
    return find(key) == end() ? 0 : 1;
  }

  template <class K, std::enable_if_t<is_key<K>, int> = 0>
  size_type erase(const K& key) {
    const auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const auto gone = std::distance(first, last);
    const auto offset = std::distance(items_.begin(), first);
    // Keys are const: the members after the gap are rebuilt in place, not assigned.
    for (auto it = first; std::next(it, gone) != items_.end(); ++it) {
      it->~value_type();
      new (&*it) value_type{std::move(*std::next(it, gone))};
    }
    items_.resize(items_.size() - static_cast<size_type>(gone));
    reindex();
    return items_.begin() + offset;
  }

  std::pair<iterator, bool> insert(value_type&& member) { return emplace(member.first, std::move(member.second)); }
  std::pair<iterator, bool> insert(const value_type& member) { return emplace(member.first, T(member.second)); }
  template <class It, std::enable_if_t<std::is_convertible_v<typename std::iterator_traits<It>::iterator_category,
                                                             std::input_iterator_tag>,
                                       int> = 0>
  void insert(It first, It last) {
    for (; first != last; ++first) emplace(first->first, T(first->second));
  }

  // As the members in order compare (as nlohmann's own ordered map compares).
  friend bool operator==(const IndexedOrderedMap& a, const IndexedOrderedMap& b) { return a.items_ == b.items_; }
  friend bool operator<(const IndexedOrderedMap& a, const IndexedOrderedMap& b) { return a.items_ < b.items_; }
  friend auto operator<=>(const IndexedOrderedMap& a, const IndexedOrderedMap& b) { return a.items_ <=> b.items_; }

 private:
  // A slot holds a member's position + 1 (0: empty) and the low bits of its name's hash,
  // which also choose where the slot goes in a table of any size.
  struct Slot {
    std::uint32_t position = 0;
    std::uint32_t hash = 0;
  };
  static constexpr size_type kSearchedInPlace = 8;
  static constexpr size_type kMaxMembers = 0x7fffffff;
  static constexpr size_type npos = static_cast<size_type>(-1);

  // 0 while the map is searched in place and would stay so after one more member.
  std::uint32_t hash_of(std::string_view name) const noexcept {
    return slots_.empty() && items_.size() < kSearchedInPlace ? 0 : full_hash(name);
  }

  size_type locate(std::string_view name, std::uint32_t h) const noexcept {
    if (slots_.empty()) {
      for (size_type i = 0; i < items_.size(); ++i) {
        if (items_[i].first == name) return i;
      }
      return npos;
    }
    const size_type mask = slots_.size() - 1;
    for (size_type i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.position == 0) return npos;
      if (s.hash == h && items_[s.position - 1].first == name) return s.position - 1;
    }
  }

  void place(size_type position, std::uint32_t h) noexcept {
    const size_type mask = slots_.size() - 1;
    size_type i = h & mask;
    while (slots_[i].position != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<std::uint32_t>(position + 1), h};
  }

  // Room in the index for one more member (the index is made when the map outgrows
  // searching in place).
  void make_room() {
    const size_type after = items_.size() + 1;
    if (slots_.empty()) {
      if (after > kSearchedInPlace) {
        std::vector<Slot> fresh(std::bit_ceil(after * 2));
        fresh.swap(slots_);
        for (size_type i = 0; i < items_.size(); ++i) place(i, full_hash(items_[i].first));
      }
      return;
    }
    if (after * 2 <= slots_.size()) return;
    // The slots keep each member's hash: nothing is hashed again.
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.position != 0) place(s.position - 1, s.hash);
    }
  }

  // After an erase: positions moved; the table is as large as before, so nothing is
  // allocated.
  void reindex() noexcept {
    if (slots_.empty()) return;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    for (size_type i = 0; i < items_.size(); ++i) place(i, full_hash(items_[i].first));
  }

  static std::uint32_t full_hash(std::string_view name) noexcept {
    return static_cast<std::uint32_t>(indexed_map_detail::hash(name));
  }

  Container items_;
  std::vector<Slot> slots_;
};

}  // namespace corvane
