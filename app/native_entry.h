// The native start entry, called once when the native library is loaded (on the desktop, by
// main with no Java environment).
#pragma once

struct _JNIEnv;
typedef _JNIEnv JNIEnv;

extern "C" void vexmo_native_init(JNIEnv* env);
