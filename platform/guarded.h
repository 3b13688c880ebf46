#pragma once

// Our handlers run under the application's catch-all, whatever signal or event calls them: an
// exception from our code is shown in the error box, as a failure of the calculation is, and never
// unwinds through Qt's own code, which is not built to pass it on.

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform {

// Runs `handler` through the guard that the application object set; without one (the command
// line, a test of one window), a failure is written to the log instead of a box.
void RunGuarded(const std::function<void()>& handler);

// The guard: the window's application shows a failure in its error box. Empty: none.
using Guard = std::function<void(const std::function<void()>&)>;
void SetGuard(Guard guard);

namespace detail {

template <typename F, typename Tuple, std::size_t... I>
constexpr bool TakesLeading(std::index_sequence<I...>) {
  return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>&...>;
}

template <typename F, typename Tuple, std::size_t... I>
void InvokeLeading(F& f, Tuple& arguments, std::index_sequence<I...>) {
  std::invoke(f, std::get<I>(arguments)...);
}

// Calls `f` with the first N of `arguments`, the most it takes: a slot may ignore what its signal
// adds at the end, as Qt allows.
template <std::size_t N, typename F, typename Tuple>
void InvokeWithLeading(F& f, Tuple& arguments) {
  if constexpr (TakesLeading<F, Tuple>(std::make_index_sequence<N>{})) {
    InvokeLeading(f, arguments, std::make_index_sequence<N>{});
  } else {
    static_assert(N > 0, "the handler cannot be called with the signal's arguments");
    if constexpr (N > 0) InvokeWithLeading<N - 1>(f, arguments);
  }
}

}  // namespace detail

// A slot for QObject::connect that runs `handler` under RunGuarded.
template <typename Handler>
auto Guarded(Handler handler) {
  return [handler = std::move(handler)](auto&&... arguments) mutable {
    auto forwarded = std::forward_as_tuple(std::forward<decltype(arguments)>(arguments)...);
    RunGuarded([&] { detail::InvokeWithLeading<sizeof...(arguments)>(handler, forwarded); });
  };
}

// The same for a member function of `object`.
template <typename Object, typename Member>
requires std::is_member_function_pointer_v<Member>
auto Guarded(Object* object, Member member) {
  return Guarded([object, member](auto&&... arguments)
                     -> decltype(std::invoke(member, object,
                                             std::forward<decltype(arguments)>(arguments)...)) {
    return std::invoke(member, object, std::forward<decltype(arguments)>(arguments)...);
  });
}

}  // namespace platform
