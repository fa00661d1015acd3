#pragma once
// The quit guard: a system quit request passes only when the show lock is off and nothing is
// unsaved (or the user has confirmed), and no file dialog's answer is still to be applied. It runs
// outside the frame, so it touches nothing but process-wide flags and a repaint request.
#include <atomic>
#include <memory>

#include "platform/waker.h"

namespace quit_guard {

// Written by the frame each time: a project with unsaved changes is open.
extern std::atomic<bool> DIRTY;
// Written by the frame each time: the show lock is on.
extern std::atomic<bool> LOCKED;
// The user confirmed quitting (or an update quits); never cleared.
extern std::atomic<bool> QUIT_CONFIRMED;
// A refused system quit request waiting for the frame, which takes it.
extern std::atomic<bool> QUIT_REQUESTED;

enum class Reply : unsigned { TerminateCancel = 0, TerminateNow = 1 };

// The decision on the flags' values.
bool lets_through(bool locked, bool confirmed, bool dirty);

// Keeps the GUI's waker for repaint requests; a later call keeps the first one.
void install(std::shared_ptr<platform::Waker> waker);

// Answers a system quit request. A refusal sets QUIT_REQUESTED and asks for a frame. While a file
// dialog is open or its answer waits (see dialog_opening), every request is refused: the frame
// applies the answer first and then takes the request.
Reply should_terminate();

// A native file dialog opens: from now until the frame calls dialog_settled, quit requests wait for
// the frame. False when a quit has already been let through; the dialog must not open then, as its
// answer could never be applied.
bool dialog_opening();
// No file dialog is open and no answer of one waits for a frame.
void dialog_settled();

// The system's quit request (a quit signal, the menu's Quit): let through, the loop ends; refused,
// the next frame asks.
void request_quit(platform::Waker& waker);

// Forgets the waker (tests).
void reset_for_tests();

}  // namespace quit_guard
