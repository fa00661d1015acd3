// The GUI runner on GLFW 3.3, OpenGL 3 and Dear ImGui: one window, frames on demand.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/file_dialog.h"
#include "platform/gui.h"

namespace platform {

namespace {

// GLFW reports errors through a bare callback; start-up runs on one thread, so one slot will do.
std::string g_glfw_error;

void on_glfw_error(int code, const char* text) {
    g_glfw_error = "GLFW error " + std::to_string(code) + ": " + (text ? text : "");
}

// What the window's callbacks collect between frames.
struct Inbox {
    std::vector<KeyEvent> keys;
    bool input = false;
    bool close_requested = false;
};

Inbox& inbox(GLFWwindow* w) { return *static_cast<Inbox*>(glfwGetWindowUserPointer(w)); }

// Installed before the GUI backend's own callbacks, which chain to these.
void install_callbacks(GLFWwindow* w) {
    glfwSetKeyCallback(w, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        inbox(w).keys.push_back({key, scancode, action, mods});
        inbox(w).input = true;
    });
    glfwSetWindowCloseCallback(w, [](GLFWwindow* w) {
        // The application decides; the window stays until it closes it.
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        inbox(w).close_requested = true;
        inbox(w).input = true;
    });
    glfwSetCharCallback(w, [](GLFWwindow* w, unsigned) { inbox(w).input = true; });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* w, int, int, int) { inbox(w).input = true; });
    glfwSetCursorPosCallback(w, [](GLFWwindow* w, double, double) { inbox(w).input = true; });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* w, int) { inbox(w).input = true; });
    glfwSetScrollCallback(w, [](GLFWwindow* w, double, double) { inbox(w).input = true; });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* w, int) { inbox(w).input = true; });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* w, int, int) { inbox(w).input = true; });
    glfwSetFramebufferSizeCallback(w, [](GLFWwindow* w, int, int) { inbox(w).input = true; });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* w) { inbox(w).input = true; });
    glfwSetWindowContentScaleCallback(w, [](GLFWwindow* w, float, float) { inbox(w).input = true; });
}

class GlfwGui final : public Gui {
public:
    GlfwGui(GLFWwindow* window, std::shared_ptr<Waker> waker) : window_(window), waker_(std::move(waker)) {}

    std::shared_ptr<Waker> waker() override { return waker_; }
    double input_time() const override { return ImGui::GetTime(); }
    void set_title(std::string_view title) override { glfwSetWindowTitle(window_, std::string(title).c_str()); }
    void set_on_top(bool on) override { glfwSetWindowAttrib(window_, GLFW_FLOATING, on ? GLFW_TRUE : GLFW_FALSE); }
    void set_min_size(float width, float height) override {
        glfwSetWindowSizeLimits(window_, std::max(1, int(width + 0.5f)), std::max(1, int(height + 0.5f)),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
    }
    void close() override { closing = true; }

    std::optional<Rect> monitor_area() override {
        int count = 0;
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        std::optional<Rect> first;
        auto inner = inner_rect();
        for (int i = 0; i < count; ++i) {
            int x = 0, y = 0, w = 0, h = 0;
            glfwGetMonitorWorkarea(monitors[i], &x, &y, &w, &h);
            Rect r{float(x), float(y), float(x + w), float(y + h)};
            if (!first) first = r;  // the primary monitor
            if (inner) {
                float cx = (inner->x0 + inner->x1) / 2, cy = (inner->y0 + inner->y1) / 2;
                if (cx >= r.x0 && cx < r.x1 && cy >= r.y0 && cy < r.y1) return r;
            }
        }
        return first;
    }
    std::optional<Rect> inner_rect() override {
        int x = 0, y = 0, w = 0, h = 0;
        glfwGetWindowPos(window_, &x, &y);
        glfwGetWindowSize(window_, &w, &h);
        return Rect{float(x), float(y), float(x + w), float(y + h)};
    }
    std::optional<Rect> outer_rect() override {
        auto r = inner_rect();
        int left = 0, top = 0, right = 0, bottom = 0;
        glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
        return Rect{r->x0 - float(left), r->y0 - float(top), r->x1 + float(right), r->y1 + float(bottom)};
    }
    void set_inner_size(float width, float height) override {
        glfwSetWindowSize(window_, std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
    }
    void set_outer_position(float x, float y) override {
        int left = 0, top = 0, right = 0, bottom = 0;
        glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
        glfwSetWindowPos(window_, int(std::lround(x)) + left, int(std::lround(y)) + top);
    }

    bool closing = false;

private:
    GLFWwindow* window_;
    std::shared_ptr<Waker> waker_;
};

// Input that reached the window while a native modal dialog held the loop was meant for the dialog
// (a click or key that closed it) or for a window that could not answer: it is taken out of the
// queue unseen, so it cannot press anything under the dialog. Keys released meanwhile are let go.
void drop_input_queued_during_dialog(GLFWwindow* w, Inbox& box) {
    GLFWkeyfun key = glfwSetKeyCallback(w, nullptr);
    GLFWcharfun chr = glfwSetCharCallback(w, nullptr);
    GLFWmousebuttonfun button = glfwSetMouseButtonCallback(w, nullptr);
    GLFWscrollfun scroll = glfwSetScrollCallback(w, nullptr);
    glfwPollEvents();
    glfwSetKeyCallback(w, key);
    glfwSetCharCallback(w, chr);
    glfwSetMouseButtonCallback(w, button);
    glfwSetScrollCallback(w, scroll);
    ImGuiIO& io = ImGui::GetIO();
    for (int k = GLFW_KEY_SPACE; k <= GLFW_KEY_LAST && k < int(IM_ARRAYSIZE(io.KeysDown)); ++k)
        if (io.KeysDown[k] && glfwGetKey(w, k) != GLFW_PRESS) io.KeysDown[k] = false;
    auto down = [&](int a, int b) { return io.KeysDown[a] || io.KeysDown[b]; };
    io.KeyCtrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    io.KeySuper = down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
    box.keys.clear();
    box.input = true;  // one more frame shows the window as the dialog left it
}

// Waits for the next event or the earliest requested frame.
void wait_events(const Waker& waker) {
    auto deadline = waker.deadline();
    if (!deadline) {
        glfwWaitEvents();
        return;
    }
    auto now = Waker::Clock::now();
    if (*deadline <= now) {
        glfwPollEvents();
        return;
    }
    double secs = std::chrono::duration<double>(*deadline - now).count();
    glfwWaitEventsTimeout(std::min(secs, 86400.0));
}

// A font atlas rebuilt by the application before the frame (its texture id is then 0) goes to the
// graphics card; the atlas's own copy of the pixels is dropped once uploaded.
void upload_fonts() {
    ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
    if (!fonts.TexID) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    if (fonts.TexID) fonts.ClearTexData();
}

// The renderer sizes its viewport as the display size times the framebuffer scale, cut to whole
// pixels. With a zoom in the scale that product can fall a hair short of the framebuffer: a pixel
// row lost, and points no longer mapped to pixels by the scale itself (text is laid out for that
// mapping). The scale is raised by the least amount that makes the product whole.
void keep_framebuffer_whole(GLFWwindow* window, ImGuiIO& io) {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    auto raise = [](float points, float& scale, int pixels) {
        for (int i = 0; i < 8 && points > 0 && int(points * scale) < pixels; ++i)
            scale = std::nextafter(scale, 2 * scale);
    };
    raise(io.DisplaySize.x, io.DisplayFramebufferScale.x, w);
    raise(io.DisplaySize.y, io.DisplayFramebufferScale.y, h);
}

void present(GLFWwindow* window, const std::array<float, 4>& clear) {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

}  // namespace

std::optional<std::string> run(const WindowDesc& desc, std::shared_ptr<Waker> waker, const CreateApp& create) {
    g_glfw_error.clear();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return g_glfw_error.empty() ? std::string("GLFW cannot start") : g_glfw_error;

#ifdef __APPLE__
    const char* glsl = "#version 150";
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
#else
    const char* glsl = "#version 130";
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
#endif
    glfwWindowHintString(GLFW_X11_CLASS_NAME, desc.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, desc.app_name.c_str());
    glfwWindowHintString(GLFW_COCOA_FRAME_NAME, desc.app_name.c_str());
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown once the application record exists

    GLFWwindow* window = glfwCreateWindow(int(desc.width), int(desc.height), desc.title.c_str(), nullptr, nullptr);
    if (!window) {
        std::string err = g_glfw_error.empty() ? std::string("cannot create the window") : g_glfw_error;
        glfwTerminate();
        return err;
    }
    glfwSetWindowSizeLimits(window, int(desc.min_width), int(desc.min_height), GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (desc.icon.width > 0 && desc.icon.height > 0) {
        GLFWimage image{desc.icon.width, desc.icon.height, const_cast<unsigned char*>(desc.icon.rgba.data())};
        glfwSetWindowIcon(window, 1, &image);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    Inbox box;
    glfwSetWindowUserPointer(window, &box);
    install_callbacks(window);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // the program keeps its own settings
    ImGui::GetIO().LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init(glsl);

    waker->attach([] { glfwPostEmptyEvent(); });
    GlfwGui gui(window, waker);
    std::unique_ptr<Application> app = create(gui);
    glfwShowWindow(window);

    int owed = 1;  // frames still owed: the first one, and one after each input to let the GUI settle
    bool redrawn = false;  // the last frame was drawn again instead of shown (never twice in a row)
    while (!waker->exit_requested() && !gui.closing) {
        if (owed > 0 || box.input) {
            glfwPollEvents();
        } else {
            wait_events(*waker);
        }
        if (waker->exit_requested()) break;
        bool due = waker->take_due(Waker::Clock::now());
        bool input = std::exchange(box.input, false);
        if (!due && !input && owed == 0) continue;
        owed = input ? 1 : std::max(owed - 1, 0);

        ImGui_ImplOpenGL3_NewFrame();  // uploads the fonts the first time
        ImGui_ImplGlfw_NewFrame();
        Frame frame{std::exchange(box.keys, {}), std::exchange(box.close_requested, false)};
        app->raw_input_hook(gui, frame, ImGui::GetIO());
        keep_framebuffer_whole(window, ImGui::GetIO());
        upload_fonts();
        ImGui::NewFrame();
        uint64_t dialogs_before = modal_dialogs_closed();
        app->update(gui, frame);
        const bool dialog_closed = modal_dialogs_closed() != dialogs_before;
        ImGui::Render();
        app->draw_data_hook(*ImGui::GetDrawData());
        const bool again = app->redraw_now();
        if (again && !redrawn) {
            // Not shown: the next frame, with the fonts that were missing, replaces it at once.
            redrawn = true;
            owed = std::max(owed, 1);
        } else {
            redrawn = false;
            present(window, app->clear_color());
            // Shown with characters still missing (never hidden twice in a row): the frame with
            // them follows at once, not at the next input.
            if (again) owed = std::max(owed, 1);
        }
        if (dialog_closed) drop_input_queued_during_dialog(window, box);
    }

    // The record's shut-down may still ask for repaints: keep the loop's wake-up alive until it is gone.
    app.reset();
    waker->shut_down();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return std::nullopt;
}

}  // namespace platform
