#pragma once

// The C entry points the host resolves in the application library ("data/app.so", "data\app.dll"
// on Windows).

#include <QtCore/qglobal.h>

class QWidget;

// The library exports its entry points; anything else that includes this header (the host's
// tests build the entry into their executable) sees them as imports. Qt's macros give
// __declspec(dllexport/dllimport) with MSVC and MinGW and default visibility elsewhere.
#if defined(ZARN_APP_LIBRARY)
#define ZARN_APP_EXPORT Q_DECL_EXPORT
#else
#define ZARN_APP_EXPORT Q_DECL_IMPORT
#endif

extern "C" {
// Registers one platform plug-in by name; answers 0 when it is known.
ZARN_APP_EXPORT int zarn_app_register_plugin(const char* name);
// Runs the application's entry inside the host's window; answers 0 on success.
ZARN_APP_EXPORT int zarn_app_start(QWidget* window, int argc, char** argv);
// The user asks to close the window: the application finishes what must not be lost (drafts,
// caches, the event log), then calls mayClose(context) on the UI thread, later, never from
// inside this call. Until then the window stays open.
ZARN_APP_EXPORT void zarn_app_request_quit(void (*mayClose)(void* context), void* context);
// The operating system's appearance (non-zero: dark), told at start and whenever it changes;
// the "system" theme mode follows it.
ZARN_APP_EXPORT void zarn_app_set_system_appearance(int dark);
}
