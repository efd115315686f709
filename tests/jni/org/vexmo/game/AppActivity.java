package org.vexmo.game;

import java.util.ArrayList;
import java.util.List;

// Stands in for the host activity: records every call the native side makes.
public class AppActivity {
    private static final List<String> calls = new ArrayList<>();

    private static synchronized void record(String call) {
        calls.add(call);
    }

    // Everything recorded since the last take.
    public static synchronized String[] takeCalls() {
        String[] out = calls.toArray(new String[0]);
        calls.clear();
        return out;
    }

    public static void showConfirmDialog() {
        record("showConfirmDialog");
    }

    public static void logEventWithFirebase(String name) {
        record("logEventWithFirebase " + name + " (" + name.codePointCount(0, name.length()) + ")");
    }

    public static void showFbCompleteAd() {
        record("showFbCompleteAd");
    }

    public static void failingCall() {
        record("failingCall");
        throw new IllegalStateException("no dialog today");
    }

    // An instance method: not reachable by a static call.
    public void instanceCall() {
        record("instanceCall");
    }

    // A class that declares no native method.
    public static class Plain {
        public static void call() {}
    }

    // Implemented by the native side.
    public static native void exitApplication();

    // What the confirmation dialog does on "yes": on the calling thread ...
    public static void confirmExit() {
        exitApplication();
    }

    // ... or on one of its own.
    public static void confirmExitOnOwnThread() throws InterruptedException {
        Thread t = new Thread(AppActivity::exitApplication, "dialog");
        t.start();
        t.join();
    }
}
