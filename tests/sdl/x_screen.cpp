/*
 * Copies the part of the root window that lies under a given X window into an RGBA image, pixel by
 * pixel. The call opens its own display connection and closes it again, and a failed step leaves
 * the returned image as it was constructed.
 */
#include "tests/sdl/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace window_test {

vx::Image grabWindow(unsigned long window) {
    vx::Image picture;
    Display* x = XOpenDisplay(nullptr);
    if (!x) return picture;
    XWindowAttributes a{};
    int left = 0, top = 0;
    Window child = 0;
    // XGetImage reads from the root window below, so the window's own corner (0, 0) is first
    // translated into root coordinates.
    if (XGetWindowAttributes(x, window, &a) &&
        XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child)) {
        // From the root window: the part of the screen the window covers.
        if (XImage* image = XGetImage(x, DefaultRootWindow(x), left, top, static_cast<unsigned>(a.width),
                                      static_cast<unsigned>(a.height), AllPlanes, ZPixmap)) {
            picture.width = a.width;
            picture.height = a.height;
            picture.rgba.resize(static_cast<size_t>(a.width) * a.height * 4);
            for (int py = 0; py < a.height; ++py)
                for (int px = 0; px < a.width; ++px) {
                    const unsigned long pixel = XGetPixel(image, px, py);
                    uint8_t* out = &picture.rgba[(static_cast<size_t>(py) * a.width + px) * 4];
                    // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x336699 gives
                    // 0x33, 0x66, 0x99.
                    out[0] = static_cast<uint8_t>((pixel & image->red_mask) >> 16);
                    out[1] = static_cast<uint8_t>((pixel & image->green_mask) >> 8);
                    out[2] = static_cast<uint8_t>(pixel & image->blue_mask);
                    out[3] = 255;
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(x);
    return picture;
}

}  // namespace window_test
