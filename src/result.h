#pragma once
// A value or an error, for functions whose failures are ordinary outcomes.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace result {

// `E` is the error side: a plain text or a module's error record. A record converts implicitly
// (`return Error{...}`); a text needs `fail`, since a text could as well be a value.
template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    Result(E e)
        requires(!std::is_same_v<E, std::string>)
        : v_(std::in_place_index<1>, std::move(e)) {}
    static Result fail(E e) { return Result(std::in_place_index<1>, std::move(e)); }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const { return std::get<1>(v_); }

private:
    template <size_t I, class A>
    Result(std::in_place_index_t<I> i, A&& a) : v_(i, std::forward<A>(a)) {}
    std::variant<T, E> v_;
};

}  // namespace result
