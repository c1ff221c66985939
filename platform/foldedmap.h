#pragma once

// Finding names without regard to the case of A to Z: one hash table keyed by the names as
// they are once a to z are folded to A to Z, each key with one value.

#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace pictavo {

// The hash of text once a to z are folded to A to Z: names that differ only in that case hash
// alike.
std::uint64_t foldedHash(std::string_view text);

// A table from names to values in which names equal once A to Z are folded are one key. The
// table holds views: the bytes of every name put in must outlive it. The entries stand in the
// order they were made, and a small table of table, kept at most half full, holds each entry's
// place with a part of its hash: a lookup reads a slot or two and then the one entry, so names
// asked for in the order they were put in are read in the order they stand.
template <typename Value>
class FoldedMap {
public:
    // Room for expected names without growing.
    explicit FoldedMap(std::size_t expected = 0)
    {
        entries.reserve(expected);
        reserveSlots(expected);
    }

    // The value of name's key, made from value when no name of that key is in the table yet,
    // and whether it was made; the name the key was made with stays the key's name.
    std::pair<Value *, bool> emplace(std::string_view name, Value value)
    {
        if ((entries.size() + 1) * 2 > table.size())
            reserveSlots(entries.size() + 1);
        const std::uint64_t hash = foldedHash(name);
        Slot &slot = table[slotOf(name, hash)];
        if (slot.place != 0)
            return {&entries[slot.place - 1].value, false};
        entries.push_back(Entry{name, std::move(value), hash});
        slot = Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(entries.size())};
        return {&entries.back().value, true};
    }

    // The value of name's key, or none.
    const Value *find(std::string_view name) const
    {
        const Slot &slot = table[slotOf(name, foldedHash(name))];
        return slot.place != 0 ? &entries[slot.place - 1].value : nullptr;
    }

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

private:
    struct Entry {
        std::string_view name;
        Value value;
        std::uint64_t hash;
    };
    // An entry's place counted from 1 (0: the slot is free), and the low half of its hash.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t place = 0;
    };

    // The slot of name's key, or the free slot where it would go.
    std::size_t slotOf(std::string_view name, std::uint64_t hash) const
    {
        std::size_t i = home(hash);
        for (; table[i].place != 0; i = (i + 1) & mask)
            if (table[i].tag == static_cast<std::uint32_t>(hash)) {
                const Entry &entry = entries[table[i].place - 1];
                if (entry.hash == hash && equalsNoCase(entry.name, name))
                    return i;
            }
        return i;
    }

    // Makes the table room for names keys at most half full.
    void reserveSlots(std::size_t names)
    {
        std::size_t capacity = 16;
        int bits = 4;
        while (capacity < names * 2) {
            capacity *= 2;
            ++bits;
        }
        if (capacity <= table.size())
            return;
        table.assign(capacity, Slot{});
        mask = capacity - 1;
        shift = 64 - bits;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            std::size_t i = home(entries[k].hash);
            while (table[i].place != 0)
                i = (i + 1) & mask;
            table[i] = Slot{static_cast<std::uint32_t>(entries[k].hash), static_cast<std::uint32_t>(k + 1)};
        }
    }

    // The slot a hash starts at, from its high bits, which every byte of the name has reached
    // (the low bits of the hash depend on the low bits of the bytes only).
    std::size_t home(std::uint64_t hash) const
    {
        return static_cast<std::size_t>(((hash ^ (hash >> 32)) * 11400714819323198485ULL) >> shift);
    }

    std::vector<Entry> entries;
    std::vector<Slot> table;
    std::size_t mask = 0;
    int shift = 64;
};

} // namespace pictavo
