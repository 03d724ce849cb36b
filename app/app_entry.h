#pragma once

// The C entry points the host resolves in "data/app.so".

class QWidget;

#define ZARN_APP_EXPORT __attribute__((visibility("default")))

extern "C" {
// Registers one platform plug-in by name; answers 0 when it is known.
ZARN_APP_EXPORT int zarn_app_register_plugin(const char* name);
// Runs the application's entry inside the host's window; answers 0 on success.
ZARN_APP_EXPORT int zarn_app_start(QWidget* window, int argc, char** argv);
// The user asks to close the window: the application finishes what must not be lost (drafts,
// caches, the event log), then calls mayClose(context) on the UI thread, later, never from
// inside this call. Until then the window stays open.
ZARN_APP_EXPORT void zarn_app_request_quit(void (*mayClose)(void* context), void* context);
}
