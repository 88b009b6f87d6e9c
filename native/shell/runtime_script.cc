/*
 * Builds the script that links the page to the native side by filling two placeholders in a
 * template. In the page, call() posts the token, name and arguments as one JSON string and settles
 * its promise from the reply: an own "e" key means failure, otherwise "r" is the result. Events
 * come back through deliver(), which ignores a wrong token and runs a snapshot of the handlers, so
 * one may unsubscribe during delivery. The script does nothing without its message channel or when
 * a runtime already exists.
 */
#include "shell/runtime_script.h"

namespace zq {
namespace {

// Builtins are captured before any page script runs, so the page cannot
// observe the token by replacing them.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const handlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  const channel = handlers && handlers.zelvaquip;
  if (!channel || globalThis.zelvaquipRuntime) return;
  const token = __TOKEN__;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const hasOwn = Object.prototype.hasOwnProperty;
  const listeners = new Map();
  const fail = (name, text, code) => {
    const error = new Error(text || 'native call failed');
    error.method = name;
    error.code = typeof code === 'string' && code ? code : 'failed';
    return error;
  };
  const runtime = {
    platform: __PLATFORM__,
    call(name, ...args) {
      let message;
      try {
        message = stringify({ t: token, n: String(name), a: args });
      } catch (e) {
        return Promise.reject(e);
      }
      return post(message).then(
        (text) => {
          const reply = parse(text);
          if (hasOwn.call(reply, 'e')) throw fail(name, reply.e, reply.c);
          return reply.r;
        },
        (e) => {
          throw fail(name, e && e.message ? e.message : String(e));
        },
      );
    },
    on(name, handler) {
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
  };
  Object.defineProperty(runtime, 'deliver', {
    value(t, name, payloadText) {
      if (t !== token) return;
      const set = listeners.get(name);
      if (!set || set.size === 0) return;
      const payload = parse(payloadText);
      for (const entry of [...set]) {
        try {
          entry(payload);
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
  Object.freeze(runtime);
  Object.defineProperty(globalThis, 'zelvaquipRuntime', { value: runtime, enumerable: false });
})();
)JS";

// Nothing is escaped, so a quote, backslash or line break in the text would break the script's
// literal: abc1 becomes 'abc1'.
std::string Quote(std::string_view text) {
  // Only the shell's own token and platform name are quoted here: plain
  // ASCII letters and digits.
  return "'" + std::string(text) + "'";
}

// Replaces the first match only, and leaves the string as it is when there is none, so a renamed
// placeholder would stay in the script unnoticed.
void ReplaceOnce(std::string& s, std::string_view what, const std::string& with) {
  auto at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), with);
}

}  // namespace

// Works on a fresh copy of the template, which keeps its placeholders for the next call.
std::string RuntimeScript(std::string_view token, std::string_view platform) {
  std::string script(kScript);
  ReplaceOnce(script, "__TOKEN__", Quote(token));
  ReplaceOnce(script, "__PLATFORM__", Quote(platform));
  return script;
}

}  // namespace zq
