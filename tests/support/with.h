#pragma once

// A default value with one change made to it, for tables of cases that each differ from the
// default in one place:  with<BmpHeader>([](auto &h) { h.bits = 8; }).

namespace pictavo::test {

template <class T>
struct OneChange {
    template <class F>
    T operator()(F &&change) const
    {
        T value{};
        change(value);
        return value;
    }
};

template <class T>
inline constexpr OneChange<T> with{};

} // namespace pictavo::test
