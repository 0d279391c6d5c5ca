#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

template <class Signature>
class Block;

// A callable handed to the platform. Unlike std::function it may own things that cannot be copied.
template <class Result, class... Args>
class Block<Result(Args...)> {
public:
    Block() = default;
    Block(std::nullptr_t) {}

    template <class F>
        requires(!std::same_as<F, Block> && std::is_invocable_r_v<Result, F&, Args...>)
    Block(F function) : m_body(std::make_unique<BodyOf<F>>(std::move(function))) {}

    Result operator()(Args... args) const { return m_body->Call(std::forward<Args>(args)...); }
    explicit operator bool() const { return m_body != nullptr; }

private:
    struct Body {
        virtual ~Body() = default;
        virtual Result Call(Args... args) = 0;
    };

    template <class F>
    struct BodyOf final : Body {
        explicit BodyOf(F f) : function(std::move(f)) {}
        Result Call(Args... args) override { return static_cast<Result>(function(std::forward<Args>(args)...)); }
        F function;
    };

    std::unique_ptr<Body> m_body;
};
