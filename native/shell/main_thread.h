#pragma once

// The main thread's GLib context: every toolkit call happens there, and other
// threads hand it work.

#include <functional>

namespace zq {

// Runs fn on the main thread soon; safe from any thread.
void PostToMain(std::function<void()> fn);

// True on the thread that runs the main context (waiting there for the main
// thread would never end).
bool OnMainThread();

}  // namespace zq
