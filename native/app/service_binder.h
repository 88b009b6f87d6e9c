/*
 * Turns a C++ member function into a callable that takes a call context and JSON arguments and
 * answers a CallReply. ServiceBinder gathers such callables by name, and MakeMethod hides each
 * signature behind the common BoundMethod type. On a call, DecodeAndCall fills a tuple with one
 * decoded value per parameter, Finish invokes the method with them and ReplyFrom encodes what
 * comes back. Decoding reports a mismatch as text, and the first one fails the call before the
 * method runs.
 */
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/call_context.h"
#include "app/dispatcher.h"
#include "base/result.h"

namespace zq {

// How a method's return value becomes a reply. The default encodes the value
// as JSON; result types that carry an error specialise this next to their
// definition (an error that is not empty fails the call and drops the value).
template <class R>
struct ReplyFrom {
  static CallReply Make(R&& value) { return CallReply::Value(nlohmann::json(std::move(value))); }
};

template <class T>
struct ReplyFrom<Result<T>> {
  // A success goes through ReplyFrom<T> again, so nested types unwrap layer by layer: a
  // Result<std::optional<int>> holding an empty optional ends as a null reply, not as a failure.
  static CallReply Make(Result<T>&& result) {
    if (!result.ok()) return CallReply::Failure(result.error());
    return ReplyFrom<T>::Make(std::move(result).value());
  }
};

template <>
struct ReplyFrom<Status> {
  static CallReply Make(Status&& status) {
    if (!status.ok()) return CallReply::Failure(status.error());
    return CallReply::Value(nullptr);
  }
};

template <class T>
struct ReplyFrom<std::optional<T>> {
  static CallReply Make(std::optional<T>&& value) {
    if (!value) return CallReply::Value(nullptr);
    return ReplyFrom<T>::Make(std::move(*value));
  }
};

namespace bridge_detail {

// All three numeric JSON types answer "number", because the distinction between them means nothing
// to the page that reads the error.
inline const char* KindOf(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "number";
    case nlohmann::json::value_t::array:
      return "list";
    case nlohmann::json::value_t::object:
      return "object";
    default:
      return "null";
  }
}

inline std::string Expected(const char* what, const nlohmann::json& j) {
  return std::string("expected ") + what + ", got " + KindOf(j);
}

// Decodes one non-null JSON value into T; returns an error text on mismatch.
template <class T>
std::optional<std::string> Decode(const nlohmann::json& j, T& out);

inline std::optional<std::string> DecodeValue(const nlohmann::json& j, std::string& out) {
  if (!j.is_string()) return Expected("string", j);
  out = j.get_ref<const std::string&>();
  return std::nullopt;
}

inline std::optional<std::string> DecodeValue(const nlohmann::json& j, bool& out) {
  if (!j.is_boolean()) return Expected("boolean", j);
  out = j.get<bool>();
  return std::nullopt;
}

template <std::integral I>
requires(!std::same_as<I, bool>) std::optional<std::string> DecodeValue(const nlohmann::json& j,
                                                                        I& out) {
  using L = std::numeric_limits<I>;
  // Must come before the is_number_integer test, which is also true for unsigned values: reading
  // 2^63 or more as int64_t would turn it negative.
  if (j.is_number_unsigned()) {
    auto v = j.get<uint64_t>();
    if (v > uint64_t(L::max())) return std::string("integer out of range");
    out = I(v);
    return std::nullopt;
  }
  if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    if (v < int64_t(L::min()) || (v > 0 && uint64_t(v) > uint64_t(L::max()))) {
      return std::string("integer out of range");
    }
    out = I(v);
    return std::nullopt;
  }
  if (j.is_number_float()) {
    // The page's numbers are doubles; a whole one is an integer.
    double d = j.get<double>();
    // Checked before the cast, since converting a double outside the int64_t range is undefined.
    // The upper bound is exclusive because 2^63 itself does not fit. Written as a negated range so
    // that NaN, which fails both comparisons, is rejected too.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) {
      return std::string("expected integer, got number");
    }
    auto v = int64_t(d);
    if (v < int64_t(L::min()) || (v > 0 && uint64_t(v) > uint64_t(L::max()))) {
      return std::string("integer out of range");
    }
    out = I(v);
    return std::nullopt;
  }
  return Expected("integer", j);
}

template <std::floating_point F>
std::optional<std::string> DecodeValue(const nlohmann::json& j, F& out) {
  if (!j.is_number()) return Expected("number", j);
  out = j.get<F>();
  return std::nullopt;
}

// A null element keeps E's zero value and its place in the list, so positions still match the
// page's. Error positions count from 1: ["a", 5] read as strings gives "element 2: expected
// string, got number".
template <class E>
std::optional<std::string> DecodeValue(const nlohmann::json& j, std::vector<E>& out) {
  if (!j.is_array()) return Expected("list", j);
  out.clear();
  out.reserve(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    E element{};
    if (!j[i].is_null()) {
      if (auto error = Decode(j[i], element)) {
        return "element " + std::to_string(i + 1) + ": " + *error;
      }
    }
    out.push_back(std::move(element));
  }
  return std::nullopt;
}

// Null is not handled here: both DecodeArgument and the list overload skip it beforehand, which
// leaves the optional empty. Decoding into a separate value keeps out unchanged on error.
template <class E>
std::optional<std::string> DecodeValue(const nlohmann::json& j, std::optional<E>& out) {
  E value{};
  if (auto error = Decode(j, value)) return error;
  out = std::move(value);
  return std::nullopt;
}

// Records and other types with a nlohmann from_json.
template <class T>
std::optional<std::string> DecodeValue(const nlohmann::json& j, T& out) {
  // from_json reports a missing or mistyped field by throwing; here that becomes an error text
  // like the other overloads give. It names only the kind of the whole value, so a record lacking
  // a field reads "unexpected object".
  try {
    out = j.get<T>();
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::string("unexpected ") + KindOf(j);
  }
}

// Declared ahead of the overloads so that the list and optional versions can call it for their
// contents, and defined after them so that all of them are visible here. A new DecodeValue
// overload for a type without its own namespace lookup belongs above this point.
template <class T>
std::optional<std::string> Decode(const nlohmann::json& j, T& out) {
  return DecodeValue(j, out);
}

// Missing and null arguments take the parameter type's zero value.
template <class T>
bool DecodeArgument(const nlohmann::json& args, size_t index, T& out, std::string& error) {
  // The bounds test has to come first, as indexing a const JSON array past its end is undefined.
  // Returning true leaves out as the caller initialised it.
  if (index >= args.size() || args[index].is_null()) return true;
  if (auto e = Decode(args[index], out)) {
    error = "cannot decode argument " + std::to_string(index + 1) + ": " + *e;
    return false;
  }
  return true;
}

// A void method needs its own branch because there is no value to hand to ReplyFrom; it answers
// null. The tuple is passed as an rvalue, so decoded strings and lists are moved into the call.
template <class R, class F, class Tuple>
CallReply Finish(F& call, Tuple&& values) {
  if constexpr (std::is_void_v<R>) {
    std::apply(call, std::forward<Tuple>(values));
    return CallReply::Value(nullptr);
  } else {
    return ReplyFrom<std::decay_t<R>>::Make(std::apply(call, std::forward<Tuple>(values)));
  }
}

template <class R, class... P, class F>
CallReply DecodeAndCall(const nlohmann::json& args, F call) {
  // Parameters are stored by decayed type, so a const std::string& gets a string that lives here
  // until the call ends. The tuple value-initialises its elements, which supplies the zero values
  // for arguments that were left out.
  std::tuple<std::decay_t<P>...> values;
  std::string error;
  size_t index = 0;
  // The && fold runs left to right and stops at the first failure, so index matches the parameter
  // position and error holds the first mismatch. Without parameters the fold is true; arguments
  // beyond the last parameter are ignored.
  bool ok = std::apply([&](auto&... v) { return (DecodeArgument(args, index++, v, error) && ...); },
                       values);
  if (!ok) return CallReply::Failure(error, ErrorCode::kInvalidArgument);
  return Finish<R>(call, std::move(values));
}

template <class... A>
struct FirstIsContext : std::false_type {};
template <class F, class... Rest>
struct FirstIsContext<F, Rest...> : std::is_same<std::decay_t<F>, CallContext> {};

// The unused void(C, P...) tag lets the compiler split the first parameter from the rest. Only P
// is decoded, so the page's first argument fills the method's second parameter.
template <class R, class T, class M, class C, class... P>
CallReply CallWithContext(T* object, M method, const CallContext& context,
                          const nlohmann::json& args, std::type_identity<void(C, P...)>) {
  return DecodeAndCall<R, P...>(args, [&](auto&&... v) -> R {
    return (object->*method)(context, std::forward<decltype(v)>(v)...);
  });
}

template <class T, class R, class... A, class M>
BoundMethod MakeMethod(T* object, M method) {
  // Captures the raw object pointer, hence the lifetime rule on ServiceBinder. The branch is
  // chosen at compile time, so a CallContext parameter is never instantiated as something to
  // decode from JSON.
  return [object, method](const CallContext& context, const nlohmann::json& args) -> CallReply {
    if constexpr (FirstIsContext<A...>::value) {
      return CallWithContext<R>(object, method, context, args, std::type_identity<void(A...)>{});
    } else {
      return DecodeAndCall<R, A...>(args, [&](auto&&... v) -> R {
        return (object->*method)(std::forward<decltype(v)>(v)...);
      });
    }
  };
}

}  // namespace bridge_detail

// Collects a service object's exported methods under its type name. The object
// must outlive the binding; its methods are called concurrently from workers.
//
//   Bind(ServiceBinder("Vault", vault).Method("List", &Vault::List)...Take())
//
// A method whose first parameter is a CallContext receives the calling page's
// context; the page's arguments fill the remaining parameters in order.
template <class T>
class ServiceBinder {
 public:
  ServiceBinder(std::string name, T& object) : object_(&object) { service_.name = std::move(name); }

  // Arguments reach the method as rvalues, so parameters may be values or const references; a
  // non-const lvalue reference does not compile. Registering a name again replaces the earlier
  // method.
  template <class R, class... A>
  ServiceBinder& Method(std::string name, R (T::*method)(A...)) {
    service_.methods[std::move(name)] = bridge_detail::MakeMethod<T, R, A...>(object_, method);
    return *this;
  }

  // Pointers to const member functions are a distinct type, so they need this second overload.
  template <class R, class... A>
  ServiceBinder& Method(std::string name, R (T::*method)(A...) const) {
    service_.methods[std::move(name)] = bridge_detail::MakeMethod<T, R, A...>(object_, method);
    return *this;
  }

  // Moves the collected service out, so it comes last in the chain and the binder is not used
  // afterwards.
  BoundService Take() { return std::move(service_); }

 private:
  T* object_;
  BoundService service_;
};

}  // namespace zq
