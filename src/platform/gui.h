#pragma once
// What the application sees of the window and the GUI loop. The GLFW runner implements it;
// tests bring a fake.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/waker.h"

struct ImDrawData;
struct ImGuiIO;

namespace platform {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top down
};

// Decodes a PNG into RGBA pixels; an empty icon when it cannot.
Icon decode_icon(std::span<const uint8_t> png);

struct WindowDesc {
    std::string app_name;
    std::string title;
    float width = 0;
    float height = 0;
    float min_width = 0;
    float min_height = 0;
    Icon icon;
};

// One key event as the window system delivered it, kept in order (the GUI's own key state
// loses a press and release that arrive between two frames).
struct KeyEvent {
    int key = 0;  // GLFW_KEY_*
    int scancode = 0;
    int action = 0;  // GLFW_PRESS, GLFW_RELEASE, GLFW_REPEAT
    int mods = 0;    // GLFW_MOD_*

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The input of one frame beyond the GUI's own.
struct Frame {
    std::vector<KeyEvent> keys;    // since the last frame, oldest first
    bool close_requested = false;  // the user asked to close the window; it stays open unless closed
};

// The window and the loop, as the application drives them on the main thread.
class Gui {
public:
    virtual ~Gui() = default;
    // For repaint requests from other threads.
    virtual std::shared_ptr<Waker> waker() = 0;
    // Seconds since the GUI started.
    virtual double input_time() const = 0;
    virtual void set_title(std::string_view title) = 0;
    virtual void set_on_top(bool on) = 0;
    virtual void set_min_size(float width, float height) = 0;
    // The window's place on the screen, in window-system units; none where the window system does
    // not tell. The work area of the monitor that holds the window (the screen less the desktop's
    // panels), the drawing area (inner) and the window with its frame (outer).
    struct Rect {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    virtual std::optional<Rect> monitor_area() { return std::nullopt; }
    virtual std::optional<Rect> inner_rect() { return std::nullopt; }
    virtual std::optional<Rect> outer_rect() { return std::nullopt; }
    // Resizes the drawing area; moves the window so that its frame's corner is at (x, y).
    virtual void set_inner_size(float width, float height) {
        (void)width;
        (void)height;
    }
    virtual void set_outer_position(float x, float y) {
        (void)x;
        (void)y;
    }
    // Closes the window after this frame.
    virtual void close() = 0;
};

// The runner's application object.
class Application {
public:
    virtual ~Application() = default;
    // Before each frame: the window's input for the frame is in, and the GUI has not begun the frame.
    // The only place where fonts may change (the GUI locks them from the start of a frame to its
    // end); the frame's input may be adjusted here too. A hook that rebuilds the font atlas leaves
    // its texture id 0, and the runner uploads it before the frame.
    virtual void raw_input_hook(Gui& gui, Frame& frame, ImGuiIO& io) {
        (void)gui;
        (void)frame;
        (void)io;
    }
    virtual void update(Gui& gui, Frame& frame) = 0;
    // After `update`, once the GUI has rendered the frame: its draw data, before the runner draws
    // it (in points; the renderer maps them to pixels by the display's framebuffer scale). It may
    // move what was drawn, such as text onto whole pixels.
    virtual void draw_data_hook(ImDrawData& data) { (void)data; }
    // After `draw_data_hook`: true when the frame just rendered must not be shown (it drew text the
    // fonts could not show yet). The runner then draws the next frame at once instead of presenting
    // this one.
    virtual bool redraw_now() const { return false; }
    virtual std::array<float, 4> clear_color() const { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};

using CreateApp = std::function<std::unique_ptr<Application>(Gui&)>;

// Opens the window, builds the application once the GUI exists, and runs frames until the window
// closes or `waker` asks to exit; drops the application before the window goes. An error text when
// the window or its graphics cannot be made.
std::optional<std::string> run(const WindowDesc& desc, std::shared_ptr<Waker> waker, const CreateApp& create);

}  // namespace platform
