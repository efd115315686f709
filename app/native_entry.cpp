/*
 * Logs the start and puts a new AppDelegate in the holder; the JNIEnv is unused.
 */
#include "app/native_entry.h"

#include "app/app_delegate.h"
#include "engine/log.h"

extern "C" __attribute__((visibility("default"))) void vexmo_native_init(JNIEnv*) {
    vx::logTag("main", "vexmo_native_init");
    appDelegateHolder() = std::make_unique<AppDelegate>();
}
