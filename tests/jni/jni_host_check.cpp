// The JNI host bridge against a real JVM running the small host activity class that the build
// compiles from tests/jni. Not a globbed *_test.cpp: it needs libjvm to start the JVM.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/plugin_helper.h"
#include "engine/host/host_bridge.h"
#include "engine/jni/jni_host.h"
#include "engine/log.h"

namespace {

// Drives a JniHost against a live JVM and checks two things after each step: what the Java class
// recorded and what the engine wrote to its log. main() starts the VM and fills the two globals
// before the tests run, so nothing here works without it. The fixture gives each test a new bridge
// and a log sink. Calls travel from C++ through the bridge into static Java methods, and
// takeCalls() fetches and compares what arrived. The exit tests go the other way, from Java
// through a registered native method into a C++ handler. Bridge, handler and sink are
// process-wide, so TearDown puts them back.
JavaVM* g_vm = nullptr;
// A JNIEnv belongs to one thread, so this pointer must not be used from the worker threads that
// some tests start.
JNIEnv* g_env = nullptr;  // the main thread's, which created the JVM

// Written with slashes, the form FindClass takes; a dotted name would not be found.
const std::string kActivity = "org/vexmo/game/AppActivity";

// Compares as UTF-16 to keep the JVM's modified UTF-8 out of the result. The characters are not
// sure to end in a zero, so the length comes from GetStringLength, and they are copied before the
// release makes the pointer invalid.
std::u16string javaString(JNIEnv* env, jstring s) {
    const jchar* chars = env->GetStringChars(s, nullptr);
    std::u16string out(reinterpret_cast<const char16_t*>(chars), env->GetStringLength(s));
    env->ReleaseStringChars(s, chars);
    return out;
}

// What the Java class recorded since the last take.
std::vector<std::u16string> takeCalls() {
    // Uses the main thread's environment, so this function may be called only from the main
    // thread.
    JNIEnv* env = g_env;
    jclass cls = env->FindClass(kActivity.c_str());
    // The descriptor stands for no arguments and a String array as the result.
    jmethodID take = env->GetStaticMethodID(cls, "takeCalls", "()[Ljava/lang/String;");
    auto array = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, take));
    std::vector<std::u16string> out;
    for (jsize i = 0; i < env->GetArrayLength(array); ++i) {
        auto s = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        out.push_back(javaString(env, s));
        // This thread runs native code from main() and does not return to Java, so local
        // references are not freed by themselves. Each one is dropped as soon as its text is
        // copied.
        env->DeleteLocalRef(s);
    }
    env->DeleteLocalRef(array);
    env->DeleteLocalRef(cls);
    return out;
}

// Gives each test its own bridge and its own list of engine log lines, starting from an empty
// record on the Java side.
class JniHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Java record lives as long as the VM, so what an earlier test left behind is thrown
        // away here.
        takeCalls();
        // The lambda holds this, so the sink must be removed before the fixture dies. It locks
        // because a line may be logged from a thread other than the test's.
        sink_ = vx::addLogSink([this](const std::string& tag, const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex_);
            if (tag == "engine") log_.push_back(line);
        });
        // Built after the sink is in place, so lines logged during construction are caught too.
        host_ = std::make_unique<vx::JniHost>(g_vm, kActivity);
    }
    void TearDown() override {
        // The bridge goes first, while the sink can still take its lines.
        host_.reset();
        vx::removeLogSink(sink_);
        // Handlers set by the tests capture local variables by reference, and those are gone by
        // now; leaving one installed would let a later call use dead memory.
        vx::setExitApplicationHandler(nullptr);
        vx::setHostBridge(nullptr);
        // No call may leave a Java exception behind.
        EXPECT_FALSE(g_env->ExceptionCheck());
    }
    // Both pieces must be in the same line. An empty second piece is found in any line, so passing
    // "" searches for the first alone.
    bool logged(const std::string& a, const std::string& b) {
        std::lock_guard<std::mutex> lock(logMutex_);
        for (const auto& line : log_)
            if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
        return false;
    }
    // Joins the collected lines for failure messages.
    std::string logText() {
        std::lock_guard<std::mutex> lock(logMutex_);
        std::string all;
        for (const auto& line : log_) all += line + "\n";
        return all;
    }

    std::unique_ptr<vx::JniHost> host_;
    int sink_ = 0;
    // Guards log_, which the sink fills and the two readers above walk through.
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

// The number in brackets counts code points. The accented text has 4 + 11 + 1 + 2 + 1 + 1 = 20 of
// them, while its UTF-16 length is 21 because the last character takes a surrogate pair.
TEST_F(JniHostTest, EachHostCallReachesJavaWithItsArgument) {
    ASSERT_TRUE(host_->resolveActivityClass(g_env));
    host_->callStaticVoid(kActivity, "showConfirmDialog", "()V");
    host_->callStaticVoidWithString(kActivity, "logEventWithFirebase", "(Ljava/lang/String;)V",
                                    "Select_game_from_home");
    // Accents, CJK and a character beyond the BMP, whose modified UTF-8 differs from UTF-8.
    host_->callStaticVoidWithString(kActivity, "logEventWithFirebase", "(Ljava/lang/String;)V",
                                    "Jeu_sélectionné_日本_🎮");
    // An empty argument must still arrive as a string: the record then shows two spaces, with
    // nothing between them, and a count of 0.
    host_->callStaticVoidWithString(kActivity, "logEventWithFirebase", "(Ljava/lang/String;)V", "");
    host_->callStaticVoid(kActivity, "showFbCompleteAd", "()V");
    EXPECT_EQ(takeCalls(), (std::vector<std::u16string>{
                               u"showConfirmDialog",
                               u"logEventWithFirebase Select_game_from_home (21)",
                               u"logEventWithFirebase Jeu_sélectionné_日本_🎮 (20)",
                               u"logEventWithFirebase  (0)",
                               u"showFbCompleteAd",
                           }));
}

TEST_F(JniHostTest, BrokenUtf8ArrivesWithReplacementCharacters) {
    // The literal is split because b and c are hexadecimal digits and would be drawn into the
    // escape before them. The nine bytes are three letters and six broken ones, so nine characters
    // arrive; the last three bytes encode a surrogate, which UTF-8 does not allow.
    host_->callStaticVoidWithString(kActivity, "logEventWithFirebase", "(Ljava/lang/String;)V",
                                    "a\xff" "b\xe6\x97" "c\xed\xa0\x80");
    // One replacement character per byte that is not part of a valid sequence.
    EXPECT_EQ(takeCalls(), std::vector<std::u16string>{
                               u"logEventWithFirebase a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFD (9)"});
}

TEST_F(JniHostTest, PluginHelperCallsTheActivityThroughTheProcessBridge) {
    // Handing over the pointer gives the process ownership of this second bridge; the fixture's
    // host_ takes no part in the test.
    vx::setHostBridge(std::make_unique<vx::JniHost>(g_vm, kActivity));
    PluginHelper::getInstance()->logFireBaseEvent("Like_Btn");
    PluginHelper::getInstance()->showFbCompleteAd();
    PluginHelper::getInstance()->showConfirmDialog();
    EXPECT_EQ(takeCalls(), (std::vector<std::u16string>{u"logEventWithFirebase Like_Btn (8)",
                                                        u"showFbCompleteAd",
                                                        u"showConfirmDialog"}));
    // The process's bridge is the phone's activity now, whose back key is the phone's own (a
    // game's quick second press ends the program without a question there).
    EXPECT_TRUE(vx::hostBridge().hasPhoneBackKey());
    // Null brings back the desktop host rather than leaving no bridge, so hostBridge() can be
    // called straight afterwards.
    vx::setHostBridge(nullptr);
    EXPECT_FALSE(vx::hostBridge().hasPhoneBackKey()) << "the desktop host's back key is Escape";
}

TEST_F(JniHostTest, CallsFromAThreadTheJvmDoesNotKnowAttachIt) {
    ASSERT_TRUE(host_->resolveActivityClass(g_env));
    // Three threads in turn, each new to the JVM, so attaching has to work repeatedly and not just
    // the first time. Joining inside the loop makes sure the calls are recorded before takeCalls()
    // reads them.
    for (int i = 0; i < 3; ++i) {
        std::thread worker([this] { host_->callStaticVoid(kActivity, "showFbCompleteAd", "()V"); });
        worker.join();
    }
    EXPECT_EQ(takeCalls(), std::vector<std::u16string>(3, u"showFbCompleteAd"));
}

// One call that cannot succeed, with a piece of the log line it must produce.
struct BadCall {
    const char* className;
    const char* method;
    const char* descriptor;
    // Picks the bridge method: true passes a string argument, false passes none.
    bool withString;
    const char* expectedInLog;
};

TEST_F(JniHostTest, MissingClassOrMethodIsLoggedAndIgnored) {
    // Four kinds of mistake: a class that does not exist, a name or descriptor that matches no
    // method, an instance method asked for as a static one, and a descriptor that disagrees with
    // the arguments the bridge would pass.
    const BadCall cases[] = {
        {"org/vexmo/game/NoSuchActivity", "showConfirmDialog", "()V", false, "NoSuchActivity not found"},
        {"org/vexmo/game/AppActivity", "noSuchMethod", "()V", false, "noSuchMethod()V not found"},
        {"org/vexmo/game/AppActivity", "logEventWithFirebase", "()V", false,
         "logEventWithFirebase()V not found"},
        {"org/vexmo/game/AppActivity", "instanceCall", "()V", false, "instanceCall()V not found"},
        {"org/vexmo/game/AppActivity", "showConfirmDialog", "()V", true, "does not fit"},
        {"org/vexmo/game/AppActivity", "showFbCompleteAd", "(I)V", false, "does not fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.className) + "." + c.method + c.descriptor);
        if (c.withString)
            host_->callStaticVoidWithString(c.className, c.method, c.descriptor, "x");
        else
            host_->callStaticVoid(c.className, c.method, c.descriptor);
        // A failed lookup leaves a Java exception pending, and most JNI calls are not allowed
        // until it is cleared.
        EXPECT_FALSE(g_env->ExceptionCheck());
        EXPECT_TRUE(logged(c.expectedInLog, "")) << logText();
        // The bridge still works after the failure.
        host_->callStaticVoid(kActivity, "showFbCompleteAd", "()V");
        // Exactly one entry also shows that the bad call itself reached no Java method.
        EXPECT_EQ(takeCalls(), std::vector<std::u16string>{u"showFbCompleteAd"});
    }
}

TEST_F(JniHostTest, AJavaExceptionIsLoggedAndCleared) {
    // The method records its name before it throws, which is why failingCall still appears in the
    // list below.
    host_->callStaticVoid(kActivity, "failingCall", "()V");
    EXPECT_FALSE(g_env->ExceptionCheck());
    EXPECT_TRUE(logged("failingCall threw", "IllegalStateException: no dialog today")) << logText();
    host_->callStaticVoid(kActivity, "showConfirmDialog", "()V");
    EXPECT_EQ(takeCalls(), (std::vector<std::u16string>{u"failingCall", u"showConfirmDialog"}));
}

TEST_F(JniHostTest, AWrongActivityClassIsReportedAtResolve) {
    // A separate bridge with a wrong class name; the fixture's own bridge stays as it was.
    vx::JniHost host(g_vm, "org/vexmo/game/Missing");
    EXPECT_FALSE(host.resolveActivityClass(g_env));
    EXPECT_FALSE(g_env->ExceptionCheck());
    EXPECT_TRUE(logged("org/vexmo/game/Missing not found", ""));
}

TEST_F(JniHostTest, JavaCallingExitApplicationReachesTheHandler) {
    ASSERT_TRUE(vx::registerNatives(g_env, kActivity));
    // Atomic because the second request below comes from a thread that Java starts.
    std::atomic<int> requests{0};
    std::atomic<bool> onOtherThread{false};
    const auto mainThread = std::this_thread::get_id();
    // Runs on whichever thread Java calls from, so a real handler must not assume the main thread.
    vx::setExitApplicationHandler([&] {
        if (std::this_thread::get_id() != mainThread) onOtherThread = true;
        ++requests;
    });

    // The count is read straight after the call returns, so the request has to be handled before
    // that, not queued for later.
    host_->callStaticVoid(kActivity, "confirmExit", "()V");
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(onOtherThread);

    // Here too the count is read at once, so the test relies on the Java method returning only
    // after its own thread has made the request.
    host_->callStaticVoid(kActivity, "confirmExitOnOwnThread", "()V");
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(onOtherThread);
}

TEST_F(JniHostTest, ExitApplicationWithoutAHandlerIsHarmless) {
    // TearDown cleared the handler of earlier tests, so the native method is registered with
    // nobody to receive the request, and a log line is the sole result.
    ASSERT_TRUE(vx::registerNatives(g_env, kActivity));
    host_->callStaticVoid(kActivity, "confirmExit", "()V");
    EXPECT_TRUE(logged("exitApplication", "ignored"));
}

TEST_F(JniHostTest, RegisteringNativesOnAWrongClassFailsCleanly) {
    // Two different failures: the class is not found, and then the class exists but registration
    // is refused. The dollar sign names a nested class.
    EXPECT_FALSE(vx::registerNatives(g_env, "org/vexmo/game/Missing"));
    EXPECT_FALSE(g_env->ExceptionCheck());
    // A class that declares no such native method.
    EXPECT_FALSE(vx::registerNatives(g_env, "org/vexmo/game/AppActivity$Plain"));
    EXPECT_FALSE(g_env->ExceptionCheck());
    EXPECT_TRUE(logged("cannot register org/vexmo/game/AppActivity$Plain.exitApplication", ""));
}

TEST_F(JniHostTest, InstallMakesTheActivityTheProcessBridge) {
    // One call both binds the native method and replaces the process bridge, so the test needs no
    // registerNatives() or setHostBridge() of its own.
    vx::installJniHost(g_env, kActivity);
    std::atomic<int> requests{0};
    vx::setExitApplicationHandler([&] { ++requests; });
    vx::hostBridge().callStaticVoid(kActivity, "confirmExit", "()V");
    EXPECT_EQ(requests, 1);
    PluginHelper::getInstance()->showConfirmDialog();
    // confirmExit leaves no entry in the Java record; its effect is seen through the handler's
    // count.
    EXPECT_EQ(takeCalls(), std::vector<std::u16string>{u"showConfirmDialog"});
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Kept in a named variable because the options below hold a pointer into it, which must stay
    // valid until the VM has been created.
    std::string classPath = std::string("-Djava.class.path=") + VEXMO_JNI_CLASS_DIR;
    JavaVMOption options[] = {
        {const_cast<char*>(classPath.c_str()), nullptr},
        {const_cast<char*>("-Xrs"), nullptr},  // leave the process's signals alone
    };
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_6;
    // Must equal the number of entries in options; an entry beyond it would not be read.
    args.nOptions = 2;
    args.options = options;
    // An option the VM does not know makes the start fail instead of being skipped.
    args.ignoreUnrecognized = JNI_FALSE;
    // On success the calling thread is attached to the VM, and g_env is valid for that thread.
    if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&g_env), &args) != JNI_OK) {
        std::fprintf(stderr, "cannot start a Java VM\n");
        return 1;
    }
    int result = RUN_ALL_TESTS();
    // The tests are finished and their result is kept before the VM goes, because the fixture uses
    // it up to the end of each TearDown.
    g_vm->DestroyJavaVM();
    return result;
}
