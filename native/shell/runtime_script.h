#pragma once

#include <string>
#include <string_view>

namespace zq {

// The name of the script message handler the runtime posts calls to.
inline constexpr const char* kBridgeHandler = "zelvaquip";

// The script injected at document start into the top frame of every page:
// it defines globalThis.zelvaquipRuntime with call(name, ...args), on(name,
// handler) and platform. A failed call rejects with an Error whose message is
// the native text, `method` the call's name and `code` the error's kind
// ("failed" when the reply names none). Each call carries `token`, which
// only this script knows, so messages from foreign frames are refused; events
// are delivered through a function that checks the same token.
std::string RuntimeScript(std::string_view token, std::string_view platform);

// The body run in the page to deliver one event; arguments t (token), n
// (event name) and p (payload JSON text) are passed as values, never spliced.
inline constexpr const char* kDeliverEventBody =
    "const r = globalThis.zelvaquipRuntime; if (r) r.deliver(t, n, p);";

// The body run in a page just hidden for a quit: it completes once the page
// has seen itself hidden (or after a bound, should that never come) and its
// handlers have had a turn, so any last save they post is already on its way.
inline constexpr const char* kSeenHiddenBody =
    "if (document.visibilityState !== 'hidden') {"
    "  await new Promise((done) => {"
    "    document.addEventListener('visibilitychange', done, { once: true });"
    "    setTimeout(done, 1000);"
    "  });"
    "}"
    "await new Promise((done) => setTimeout(done, 0));";

}  // namespace zq
