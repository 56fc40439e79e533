#pragma once
// The web engine's script engine in this (the UI) process.
//
// The script engine installs its own SIGSEGV and SIGBUS handlers (without an
// alternate stack) the first time it makes a virtual machine, which happens
// at an arbitrary moment: the first message a page sends, the first answer
// of a script. A crash handler made before that moment would be displaced.
//
// Guarantees:
// - startScriptEngine() makes the web engine ready (its default web context)
//   and then starts its script engine at once, so that its handlers are in
//   place when it returns; a crash handler made afterwards stays in front of
//   them for the rest of the process. Later calls do nothing.
// - Main thread only, after the GTK back end with web views was made
//   (GtkWebBackend::create()). Web processes are not started by it.

namespace platform::ui::gtk {

void startScriptEngine();

}  // namespace platform::ui::gtk
