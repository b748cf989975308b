// relaxed.h: a value that one thread writes while another reads it, with no
// ordering implied. Used for the text page's cursor fields, which the picture
// builder reads while the drill thread prints.
#pragma once

#include <atomic>

namespace console {

template <class T>
class Relaxed {
public:
    constexpr Relaxed(T value = T{}) noexcept : m_value(value) {}
    Relaxed(const Relaxed& other) noexcept : m_value(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept
    {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T value) noexcept
    {
        store(value);
        return *this;
    }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return m_value.load(std::memory_order_relaxed); }
    void store(T value) noexcept { m_value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> m_value;
};

static_assert(sizeof(Relaxed<short>) == sizeof(short));

} // namespace console
