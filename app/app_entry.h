#pragma once

// The C entry points the host resolves in "data/app.so".

class QWidget;

#define ZARN_APP_EXPORT __attribute__((visibility("default")))

extern "C" {
// Registers one platform plug-in by name; answers 0 when it is known.
ZARN_APP_EXPORT int zarn_app_register_plugin(const char* name);
// Runs the application's entry inside the host's window; answers 0 on success.
ZARN_APP_EXPORT int zarn_app_start(QWidget* window, int argc, char** argv);
}
