// The host bridge over the Java native interface: static void calls on the host activity
// class, made from any thread (a thread the JVM does not know is attached on first use and
// detached when it ends). A missing class or method, a wrong descriptor or a Java exception
// is logged and the call has no effect.
#pragma once
#include <jni.h>

#include <map>
#include <mutex>
#include <string>

#include "engine/host/host_bridge.h"

namespace vx {

class JniHost : public HostBridge {
public:
    // activityClass: the program's host activity, as a class path ("org/example/Activity").
    JniHost(JavaVM* vm, std::string activityClass);
    ~JniHost() override;
    JniHost(const JniHost&) = delete;
    JniHost& operator=(const JniHost&) = delete;

    // Looks the activity class up now. Call it on a thread whose class loader sees the
    // application's classes (on a device, the thread that loads the native library): a thread
    // attached later only sees the system classes.
    bool resolveActivityClass(JNIEnv* env);

    // descriptor must be "()V".
    void callStaticVoid(const std::string& className, const std::string& method,
                        const std::string& descriptor) override;
    // descriptor must be "(Ljava/lang/String;)V"; arg is UTF-8 (invalid bytes become U+FFFD).
    void callStaticVoidWithString(const std::string& className, const std::string& method,
                                  const std::string& descriptor, const std::string& arg) override;

    const std::string& activityClass() const { return activityClass_; }
    // The activity is the phone's: its back key is the phone's own.
    bool hasPhoneBackKey() const override { return true; }

private:
    jclass findClass(JNIEnv* env, const std::string& className);
    jmethodID findMethod(JNIEnv* env, jclass cls, const std::string& className,
                         const std::string& method, const std::string& descriptor);
    void call(const std::string& className, const std::string& method,
              const std::string& descriptor, const std::string* arg);

    JavaVM* vm_;
    std::string activityClass_;
    std::mutex mutex_;                          // guards the two caches
    std::map<std::string, jclass> classes_;     // global references
    std::map<std::string, jmethodID> methods_;  // "class.method descriptor"
};

// Registers the static native method "exitApplication" ()V of className, which calls
// vx::exitApplication(). Returns false (and logs) when the class or the declaration is missing.
bool registerNatives(JNIEnv* env, const std::string& className);

// For the native start entry: makes a JniHost for the activity class the process-wide bridge,
// resolves the class and registers its native method on the calling thread.
void installJniHost(JNIEnv* env, const std::string& activityClass);

}  // namespace vx
