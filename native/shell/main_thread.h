#pragma once

// The main thread's GLib context: every toolkit call happens there, and other
// threads hand it work.

#include <functional>

namespace zq {

// Runs fn on the main thread soon, after everything posted before it; safe
// from any thread. Posts that arrive together run in one turn of the loop, so
// fn must not run a nested main loop (those posted after it would wait).
void PostToMain(std::function<void()> fn);

// True on the thread that runs the main context (waiting there for the main
// thread would never end).
bool OnMainThread();

}  // namespace zq
