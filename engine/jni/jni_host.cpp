/*
 * Carries host calls from C++ to static Java methods and the exit request from Java back to C++.
 * installJniHost() looks up the activity class, registers the native method and then makes the
 * host the process-wide bridge. Each call gets the thread's environment, opens a local reference
 * frame, finds class and method through mutex-guarded caches, converts the text to UTF-16 and
 * clears whatever exception Java threw. Failures are logged and end the call there.
 */
#include "engine/jni/jni_host.h"

#include <exception>
#include <memory>
#include <vector>

#include "engine/log.h"

namespace vx {
namespace {

constexpr const char* kNoArgs = "()V";
constexpr const char* kStringArg = "(Ljava/lang/String;)V";

// Detaches a thread that we attached, when the thread ends.
struct ThreadAttachment {
    JavaVM* vm = nullptr;
    ~ThreadAttachment() {
        if (vm) vm->DetachCurrentThread();
    }
};
// One per thread; its destructor runs at thread end. vm stays null on threads that Java attached,
// so those are left alone.
thread_local ThreadAttachment attachment;

JNIEnv* currentEnv(JavaVM* vm) {
    JNIEnv* env = nullptr;
    // An environment belongs to one thread, so it is asked for at each call and not stored in the
    // host.
    jint got = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (got == JNI_OK) return env;
    if (got != JNI_EDETACHED) {
        logTag("engine", "JNI: no environment for this thread (error %d)", static_cast<int>(got));
        return nullptr;
    }
    JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("vexmo-native"), nullptr};
#ifdef __ANDROID__
    // Android's jni.h declares the first parameter as JNIEnv**, the desktop JDK's as void**.
    jint attached = vm->AttachCurrentThread(&env, &args);
#else
    jint attached = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args);
#endif
    if (attached != JNI_OK) {
        logTag("engine", "JNI: cannot attach this thread (error %d)", static_cast<int>(attached));
        return nullptr;
    }
    // Set only after a successful attach. The thread then stays attached, so later calls on it get
    // their environment from GetEnv.
    attachment.vm = vm;
    return env;
}

// Java strings are UTF-16; NewStringUTF would want modified UTF-8, which differs for
// characters beyond the BMP and for NUL, and a device's checked JNI aborts on a mismatch.
std::u16string utf8ToUtf16(const std::string& in) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        char32_t cp;
        size_t len;
        char32_t min;
        // min is the smallest code point that needs this many bytes; it exposes overlong forms. C0
        // 80 decodes to 0, below 0x80, and is refused.
        if (c < 0x80) { cp = c; len = 1; min = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; min = 0x10000; }
        else { out.push_back(0xFFFD); ++i; continue; }
        // The length is checked before any following byte is read, so a sequence cut off at the
        // end of the text does not read past it.
        bool ok = i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Only one byte is skipped, so good text right after a bad sequence survives: E2 82 41
            // gives two replacement characters, then "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600; its upper ten bits give D83D and its lower ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// The way back, used for text that comes from Java. It always yields valid UTF-8, since a
// surrogate without its partner becomes U+FFFD.
std::string utf16ToUtf8(const jchar* s, jsize n) {
    std::string out;
    for (jsize i = 0; i < n; ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i skips the
            // second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // U+20AC becomes E2 82 AC: the top four bits, then six and six.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string toUtf8(JNIEnv* env, jstring s) {
    if (!s) return "null";
    jsize n = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    // Null means the JVM could not provide the characters, and an exception may be pending;
    // takeException(), the caller here, clears it at its end.
    if (!chars) return {};
    std::string out = utf16ToUtf8(chars, n);
    env->ReleaseStringChars(s, chars);
    return out;
}

// Clears a pending Java exception; returns its text, or "" when there was none.
std::string takeException(JNIEnv* env) {
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown) return {};
    // Must come before the lookups below: most JNI functions may not be called while an exception
    // is pending. The reference in thrown stays valid.
    env->ExceptionClear();
    std::string text = "unknown exception";
    jclass cls = env->GetObjectClass(thrown);
    jmethodID toString = cls ? env->GetMethodID(cls, "toString", "()Ljava/lang/String;") : nullptr;
    if (toString) {
        auto str = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
        // toString() is Java code and can throw too; the default text then stays.
        if (!env->ExceptionCheck() && str) text = toUtf8(env, str);
        if (str) env->DeleteLocalRef(str);
    }
    // Clears what the lookup, toString() or the text conversion may have raised, so the caller can
    // go on using JNI.
    env->ExceptionClear();
    if (cls) env->DeleteLocalRef(cls);
    // Released by hand because some callers, such as registerNatives(), have no LocalFrame around
    // them.
    env->DeleteLocalRef(thrown);
    return text;
}

// The second parameter is the class, as JNI passes it for a static native method.
void JNICALL nativeExitApplication(JNIEnv*, jclass) {
    // No C++ exception may cross into the JVM.
    try {
        exitApplication();
    } catch (const std::exception& e) {
        logTag("engine", "exitApplication failed: %s", e.what());
    } catch (...) {
        logTag("engine", "exitApplication failed");
    }
}

// Keeps a call's local references from piling up on a thread with no Java frame.
class LocalFrame {
public:
    // Asks for room for 8 local references. A failed push leaves an exception pending, which is
    // cleared here, and there is then no frame to pop.
    explicit LocalFrame(JNIEnv* env) : env_(env), pushed_(env->PushLocalFrame(8) == JNI_OK) {
        if (!pushed_) takeException(env);
    }
    ~LocalFrame() {
        if (pushed_) env_->PopLocalFrame(nullptr);
    }
    bool ok() const { return pushed_; }

private:
    JNIEnv* env_;
    bool pushed_;
};

}  // namespace

JniHost::JniHost(JavaVM* vm, std::string activityClass)
    : vm_(vm), activityClass_(std::move(activityClass)) {}

// May run on any thread, which is attached if needed. Only the class references need releasing;
// method ids are not references.
JniHost::~JniHost() {
    JNIEnv* env = vm_ ? currentEnv(vm_) : nullptr;
    if (!env) return;
    for (auto& [name, cls] : classes_) env->DeleteGlobalRef(cls);
}

// Filling the cache early matters: FindClass on a thread attached from native code uses the system
// class loader, which on Android does not know the application's classes. Later calls from such
// threads then find the activity class in the cache.
bool JniHost::resolveActivityClass(JNIEnv* env) { return findClass(env, activityClass_) != nullptr; }

// Returns a reference owned by the cache; callers must not delete it. A class that was not found
// is not remembered, so the next call looks again.
jclass JniHost::findClass(JNIEnv* env, const std::string& className) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = classes_.find(className);
        if (it != classes_.end()) return it->second;
    }
    // The lock is not held here, because loading a class can run Java code that calls back into
    // this host.
    jclass local = env->FindClass(className.c_str());
    if (!local) {
        std::string why = takeException(env);
        logTag("engine", "JNI: host class %s not found: %s", className.c_str(), why.c_str());
        return nullptr;
    }
    // A local reference is good only on this thread and in this frame; the cache needs one that
    // outlives both.
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!global) {
        takeException(env);
        logTag("engine", "JNI: cannot keep a reference to host class %s", className.c_str());
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, inserted] = classes_.emplace(className, global);
    if (!inserted) env->DeleteGlobalRef(global);  // another thread got there first
    return it->second;
}

jmethodID JniHost::findMethod(JNIEnv* env, jclass cls, const std::string& className,
                              const std::string& method, const std::string& descriptor) {
    // The descriptor is part of the key so that overloads stay apart: "a/B.show ()V" and "a/B.show
    // (Ljava/lang/String;)V" are two entries.
    std::string key = className + "." + method + " " + descriptor;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = methods_.find(key);
        if (it != methods_.end()) return it->second;
    }
    // The id stays valid while the class is loaded, which the global reference in classes_
    // ensures.
    jmethodID id = env->GetStaticMethodID(cls, method.c_str(), descriptor.c_str());
    if (!id) {
        std::string why = takeException(env);
        logTag("engine", "JNI: host method %s.%s%s not found: %s", className.c_str(),
               method.c_str(), descriptor.c_str(), why.c_str());
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // If another thread stored the key meanwhile, its entry stays; both hold the same id.
    methods_.emplace(key, id);
    return id;
}

void JniHost::callStaticVoid(const std::string& className, const std::string& method,
                             const std::string& descriptor) {
    call(className, method, descriptor, nullptr);
}

void JniHost::callStaticVoidWithString(const std::string& className, const std::string& method,
                                       const std::string& descriptor, const std::string& arg) {
    call(className, method, descriptor, &arg);
}

// A null arg means the method takes no argument; an empty string is still passed as a string.
void JniHost::call(const std::string& className, const std::string& method,
                   const std::string& descriptor, const std::string* arg) {
    // The arguments passed must match the descriptor, or the JVM reads garbage.
    if (descriptor != (arg ? kStringArg : kNoArgs)) {
        logTag("engine", "JNI: host call %s.%s: descriptor %s does not fit the arguments",
               className.c_str(), method.c_str(), descriptor.c_str());
        return;
    }
    JNIEnv* env = currentEnv(vm_);
    if (!env) return;
    // Declared before any reference is made, so each return below releases the string and other
    // local references.
    LocalFrame frame(env);
    if (!frame.ok()) return;
    jclass cls = findClass(env, className);
    if (!cls) return;
    jmethodID id = findMethod(env, cls, className, method, descriptor);
    if (!id) return;
    if (arg) {
        std::u16string text = utf8ToUtf16(*arg);
        // The length is passed along, so a NUL inside the text does not end it.
        jstring jarg = env->NewString(reinterpret_cast<const jchar*>(text.data()),
                                      static_cast<jsize>(text.size()));
        if (!jarg) {
            takeException(env);
            logTag("engine", "JNI: cannot make the argument of %s.%s", className.c_str(),
                   method.c_str());
            return;
        }
        env->CallStaticVoidMethod(cls, id, jarg);
    } else {
        env->CallStaticVoidMethod(cls, id);
    }
    // A Java exception does not unwind C++ code; it stays pending and would spoil the next JNI
    // call on this thread.
    std::string thrown = takeException(env);
    if (!thrown.empty())
        logTag("engine", "JNI: host method %s.%s threw %s", className.c_str(), method.c_str(),
               thrown.c_str());
}

bool registerNatives(JNIEnv* env, const std::string& className) {
    jclass cls = env->FindClass(className.c_str());
    if (!cls) {
        std::string why = takeException(env);
        logTag("engine", "JNI: cannot register natives, class %s not found: %s",
               className.c_str(), why.c_str());
        return false;
    }
    // The casts are there because JNI headers may declare these fields as plain char*. The
    // descriptor must match the Java declaration, or the registration fails.
    JNINativeMethod methods[] = {{const_cast<char*>("exitApplication"), const_cast<char*>(kNoArgs),
                                  reinterpret_cast<void*>(&nativeExitApplication)}};
    jint result = env->RegisterNatives(cls, methods, 1);
    env->DeleteLocalRef(cls);
    if (result != JNI_OK) {
        std::string why = takeException(env);
        logTag("engine", "JNI: cannot register %s.exitApplication: %s", className.c_str(),
               why.c_str());
        return false;
    }
    return true;
}

// Call it on a thread where FindClass sees the application's classes, such as one that came from
// Java.
void installJniHost(JNIEnv* env, const std::string& activityClass) {
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || !vm) {
        logTag("engine", "JNI: no Java VM, host calls are only logged");
        // The bridge set before, or the default one, stays in use.
        return;
    }
    auto host = std::make_unique<JniHost>(vm, activityClass);
    // Neither result stops the installation: a missing class is looked up again at each call, and
    // outgoing calls do not depend on the native method.
    host->resolveActivityClass(env);
    registerNatives(env, activityClass);
    // Done last, so that other code gets the host only once its class lookup has been tried.
    setHostBridge(std::move(host));
}

}  // namespace vx
