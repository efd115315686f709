// The bridge to the host activity: static void calls by class, method name and JNI descriptor.
// On a device it is the JNI implementation (engine/jni); without a JVM it is the desktop host,
// which records and logs the calls. Calls return nothing and never fail towards the caller.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace vx {

class HostBridge {
public:
    virtual ~HostBridge();
    // Descriptor "()V".
    virtual void callStaticVoid(const std::string& className, const std::string& method,
                                const std::string& descriptor) = 0;
    // Descriptor "(Ljava/lang/String;)V"; arg is UTF-8.
    virtual void callStaticVoidWithString(const std::string& className, const std::string& method,
                                          const std::string& descriptor, const std::string& arg) = 0;
    // True for a phone's own activity, whose back key is the phone's (a window's or a page's
    // Escape is not): there a quick second press may end the program without asking.
    virtual bool hasPhoneBackKey() const { return false; }
};

// The process-wide bridge. Until one is set it is a desktop host with no one to ask, so a
// confirmation is answered "no". Set it at start-up, before the first call.
HostBridge& hostBridge();
void setHostBridge(std::unique_ptr<HostBridge> bridge);

// The host's way to end the application (the native method "exitApplication").
// exitApplication() may run on any thread (a Java thread, a dialog callback): it calls the
// handler on that same thread. So the handler must only note the request (set an atomic
// flag or post to the main thread); the director ends its main loop at its next frame.
// Without a handler the request is logged and dropped.
void setExitApplicationHandler(std::function<void()> handler);
void exitApplication();

}  // namespace vx
