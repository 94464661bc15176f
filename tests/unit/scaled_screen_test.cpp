// The scaled screen on a real X server, as the game starts it: the game's frames in a sequence, each
// shown at every scale exactly as the library's own X driver shows it at the game's size, each
// pixel N x N; only what changed put to the window, as the X server's damage reports say; and the
// picture laid out again, centred on black, when the window takes another size.
#include <gtest/gtest.h>

#include <allegro.h>
#include <xalleg.h>
#include <X11/extensions/Xdamage.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets.h"
#include "frame.h"
#include "platform.h"
#include "rules.h"
#include "scaled_screen.h"
#include "test_env.h"

namespace {

using std::chrono::milliseconds;
using Pixels = std::vector<unsigned long>; // as XGetPixel gives them

constexpr int W = 320, H = 240;

// The frames shown one after the other: the counter alone changes, then a lamp with it, the light,
// the counter and the light at once, the fanfare's lamp, a charge above 16 bits.
struct Step {
    const char* name;
    std::uint64_t charge;
    bool green;
};

const Step STEPS[] = {
    {"first", 0, false},        {"light_green", 0, true},     {"counter", 1, true},
    {"counter_again", 2, true}, {"second_lamp", 199, true},   {"lamp_lit", 200, true},
    {"light_red", 200, false},  {"both", 201, true},          {"before_fanfare", 1199, true},
    {"fanfare", 1200, true},    {"emptied", 0, false},        {"past_16_bits", 70000, false},
};
// What each scale from 5 up shows: the first frame, and the light and the counter with it.
const int FEW_STEPS[] = {0, 7};

// Xvfb at times answers the test's damage requests with BadDamage once the reports have come: the
// requests then fail, and nothing else about the test does.
int g_damageError = -1;
XErrorHandler g_xlibHandler = nullptr;

int ignoreAFreedDamage(Display* display, XErrorEvent* error) {
    if (error->error_code == g_damageError + BadDamage) {
        return 0;
    }
    return g_xlibHandler ? g_xlibHandler(display, error) : 0;
}

// A client of the test's own on the X server, as a player's screen reads it.
class Viewer {
public:
    Viewer() : x_(XOpenDisplay(nullptr)) {}
    ~Viewer() {
        if (x_) {
            XCloseDisplay(x_);
        }
    }
    Display* x() const { return x_; }

    // The W x H pixels of window WINDOW at (X, Y) in it.
    Pixels read(Window window, int x, int y, int w, int h) {
        XSync(x_, False);
        Pixels pixels;
        XImage* image = XGetImage(x_, window, x, y, w, h, AllPlanes, ZPixmap);
        if (!image) {
            return pixels;
        }
        pixels.reserve(static_cast<std::size_t>(w) * h);
        for (int row = 0; row < h; ++row) {
            for (int column = 0; column < w; ++column) {
                pixels.push_back(XGetPixel(image, column, row));
            }
        }
        XDestroyImage(image);
        return pixels;
    }

private:
    Display* x_;
};

class ScaledScreenTest : public ::testing::Test {
protected:
    // A screen large enough for the largest scale's window, 5120 x 3840.
    static void SetUpTestSuite() { display_ = std::make_unique<VirtualDisplay>("5120x3840x24"); }
    static void TearDownTestSuite() { display_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(display_->ready()) << "Xvfb did not start";
        ASSERT_EQ(chdir(CHARGE_SOURCE_DIR), 0);
        ASSERT_TRUE(startLibrary());
        set_color_depth(16);
        art_ = {loadBackground(), loadGreenLamp(), loadRedLamp()};
        frame_ = create_bitmap(W, H);
        ASSERT_TRUE(art_.background && art_.greenLamp && art_.redLamp && frame_);
        ASSERT_TRUE(viewer_.x());
    }
    void TearDown() override {
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
        destroy_bitmap(frame_);
        destroy_bitmap(art_.background);
        destroy_bitmap(art_.greenLamp);
        destroy_bitmap(art_.redLamp);
        allegro_exit();
    }

    void draw(const Step& step) { drawFrame(frame_, art_, step.charge, step.green); }
    // The frame to the screen, as the game's present does, and the X server done with it.
    void present() {
        blit(frame_, screen, 0, 0, 0, 0, W, H);
        XSync(_xwin.display, False);
        XSync(viewer_.x(), False);
    }

    // Each step's frame as the library's own X driver shows it, at the game's size.
    std::vector<Pixels> librarysOwn() {
        _DRIVER_INFO* list = system_driver->gfx_drivers();
        _DRIVER_INFO* entry = list;
        while (entry->driver && entry->id != GFX_XWINDOWS) {
            ++entry;
        }
        void* copy = entry->driver;
        for (_DRIVER_INFO* own = _xwin_gfx_driver_list; own->driver; ++own) {
            if (own->id == GFX_XWINDOWS) {
                entry->driver = own->driver;
            }
        }
        std::vector<Pixels> shown;
        if (set_gfx_mode(GFX_XWINDOWS, W, H, 0, 0) == 0) {
            for (const Step& step : STEPS) {
                draw(step);
                present();
                shown.push_back(viewer_.read(_xwin.window, 0, 0, W, H));
            }
        }
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
        entry->driver = copy;
        return shown;
    }

    // How many of the window's pixels are not REFERENCE's pixel, N x N each, at (X, Y) in the window.
    int unlike(const Pixels& reference, int n, int x, int y, const std::string& what) {
        const Pixels shown = viewer_.read(_xwin.window, x, y, W * n, H * n);
        if (shown.size() != static_cast<std::size_t>(W) * n * H * n) {
            ADD_FAILURE() << what << ": the window cannot be read";
            return -1;
        }
        int wrong = 0;
        for (int row = 0; row < H * n; ++row) {
            for (int column = 0; column < W * n; ++column) {
                const unsigned long want = reference[static_cast<std::size_t>(row / n) * W + column / n];
                const unsigned long got = shown[static_cast<std::size_t>(row) * W * n + column];
                if (got != want && ++wrong <= 3) {
                    ADD_FAILURE() << what << ": at (" << column << ", " << row << ") the window shows " << std::hex
                                  << got << " where the library shows " << want;
                }
            }
        }
        return wrong;
    }

    static std::unique_ptr<VirtualDisplay> display_;
    NullSoundHome home_;
    Viewer viewer_;
    FrameArt art_{};
    BITMAP* frame_ = nullptr;
};

std::unique_ptr<VirtualDisplay> ScaledScreenTest::display_;

// At each scale from 1 to 16, the sequence of frames, each shown after the last: what the window
// shows is, pixel for pixel, what the library's own driver shows of that frame.
TEST_F(ScaledScreenTest, EveryScaleShowsWhatTheLibraryShows) {
    const std::vector<Pixels> reference = librarysOwn();
    ASSERT_EQ(reference.size(), std::size(STEPS)) << "the library's own driver did not open";
    for (int n = 1; n <= MAX_WINDOW_SCALE; ++n) {
        scaleScreens(n, 1);
        ASSERT_EQ(set_gfx_mode(GFX_XWINDOWS, W, H, 0, 0), 0) << "scale " << n << ": " << allegro_error;
        ASSERT_EQ(SCREEN_W, W);
        std::vector<int> steps;
        for (int i = 0; i < static_cast<int>(std::size(STEPS)); ++i) {
            steps.push_back(i);
        }
        if (n > 4) {
            steps.assign(std::begin(FEW_STEPS), std::end(FEW_STEPS));
        }
        for (int i : steps) {
            draw(STEPS[i]);
            present();
            EXPECT_EQ(unlike(reference[i], n, 0, 0, "scale " + std::to_string(n) + ", " + STEPS[i].name), 0);
        }
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    }
}

// The X server's damage reports: after each frame only what differs from the last is put, so a
// frame whose counter alone changed puts a few hundred pixels, not the window's million.
TEST_F(ScaledScreenTest, OnlyWhatChangedIsPut) {
    int event = 0, error = 0;
    ASSERT_TRUE(XDamageQueryExtension(viewer_.x(), &event, &error)) << "the X server has no DAMAGE";
    g_damageError = error;
    g_xlibHandler = XSetErrorHandler(ignoreAFreedDamage);
    const int n = 3;
    scaleScreens(n, 1);
    ASSERT_EQ(set_gfx_mode(GFX_XWINDOWS, W, H, 0, 0), 0) << allegro_error;
    draw(STEPS[0]);
    present();
    // The window's first exposure redrawn, as the library's event thread does within a round or two.
    std::this_thread::sleep_for(milliseconds(300));
    int major = 1, minor = 1;
    ASSERT_TRUE(XDamageQueryVersion(viewer_.x(), &major, &minor));
    const Damage damage = XDamageCreate(viewer_.x(), _xwin.window, XDamageReportRawRectangles);
    // What a new damage object reports of the window as it stands is not this test's.
    XSync(viewer_.x(), False);
    for (XEvent e; XPending(viewer_.x()) > 0;) {
        XNextEvent(viewer_.x(), &e);
    }
    XDamageSubtract(viewer_.x(), damage, None, None);
    BITMAP* before = create_bitmap(W, H);
    for (std::size_t i = 1; i < std::size(STEPS); ++i) {
        blit(frame_, before, 0, 0, 0, 0, W, H);
        draw(STEPS[i]);
        // The changes' bounding box, in the game's pixels.
        int left = W, top = H, right = -1, bottom = -1;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (getpixel(before, x, y) != getpixel(frame_, x, y)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        present();
        long damaged = 0;
        int rectangles = 0;
        for (XEvent e; XPending(viewer_.x()) > 0;) {
            XNextEvent(viewer_.x(), &e);
            if (e.type != event + XDamageNotify) {
                continue;
            }
            const XRectangle& r = reinterpret_cast<XDamageNotifyEvent&>(e).area;
            damaged += static_cast<long>(r.width) * r.height;
            ++rectangles;
            EXPECT_TRUE(r.x + r.width > left * n && r.x < (right + 1) * n && r.y + r.height > top * n &&
                        r.y < (bottom + 1) * n)
                << STEPS[i].name << ": a put at (" << r.x << ", " << r.y << ") " << r.width << " x " << r.height
                << " outside the changes, (" << left * n << ", " << top * n << ") to (" << (right + 1) * n << ", "
                << (bottom + 1) * n << ")";
        }
        XDamageSubtract(viewer_.x(), damage, None, None);
        const long box = right < 0 ? 0 : static_cast<long>(right - left + 1) * (bottom - top + 1) * n * n;
        EXPECT_LE(damaged, box) << STEPS[i].name << ": pixels put, in " << rectangles << " rectangles";
        if (std::string(STEPS[i].name) == "counter") {
            std::printf("report: scaled screen at %d: a frame whose counter alone changed puts %ld of the window's "
                        "%d pixels\n", n, damaged, W * n * H * n);
            EXPECT_GT(damaged, 0) << "the counter's change was not put";
        }
    }
    destroy_bitmap(before);
    // The damage object goes with the viewer's connection.
}

struct SizeCase {
    const char* name;
    int width, height; // the window's, as a window manager gives it
    int scale;         // the picture's then
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.name; }

const SizeCase SIZE_CASES[] = {
    {"maximised_on_1920x1080", 1920, 1053, 4},
    {"full_screen_1920x1080", 1920, 1080, 4},
    {"wide_and_low", 1500, 500, 2},
    {"just_too_small_for_the_next", 959, 2000, 2},
    {"the_games_own_size", 320, 240, 1},
    {"back_to_the_window", 960, 720, 3},
};

class WindowSizeTest : public ScaledScreenTest, public ::testing::WithParamInterface<SizeCase> {};

// A window manager gives the window another size (maximise, full screen, the player's drag): the
// picture is then the largest whole scale that fits, centred, and black all round it.
TEST_P(WindowSizeTest, ThePictureIsTheLargestThatFitsCentredOnBlack) {
    const SizeCase& c = GetParam();
    const std::vector<Pixels> reference = librarysOwn();
    ASSERT_FALSE(reference.empty());
    scaleScreens(3, 1);
    ASSERT_EQ(set_gfx_mode(GFX_XWINDOWS, W, H, 0, 0), 0) << allegro_error;
    draw(STEPS[0]);
    present();
    XResizeWindow(viewer_.x(), _xwin.wm_window, c.width, c.height);
    XSync(viewer_.x(), False);
    const int n = c.scale, x = (c.width - W * n) / 2, y = (c.height - H * n) / 2;
    ASSERT_TRUE(eventually(
        [&] {
            XWindowAttributes a;
            return XGetWindowAttributes(viewer_.x(), _xwin.window, &a) && a.width == W * n && a.x == x && a.y == y;
        },
        milliseconds(3000)))
        << "the picture was not laid out again at " << n << " in " << c.width << " x " << c.height;
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(unlike(reference[0], n, 0, 0, c.name), 0);
    // The window's black round the picture, where there is room for it.
    const Pixels whole = viewer_.read(_xwin.wm_window, 0, 0, c.width, c.height);
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(c.width) * c.height);
    const unsigned long black = BlackPixel(viewer_.x(), DefaultScreen(viewer_.x()));
    int notBlack = 0;
    for (int row = 0; row < c.height; ++row) {
        for (int column = 0; column < c.width; ++column) {
            const bool inPicture = column >= x && column < x + W * n && row >= y && row < y + H * n;
            notBlack += !inPicture && whole[static_cast<std::size_t>(row) * c.width + column] != black;
        }
    }
    EXPECT_EQ(notBlack, 0) << "pixels round the picture that are not black";
    // The next frame shows there too.
    draw(STEPS[2]);
    present();
    EXPECT_EQ(unlike(reference[2], n, 0, 0, std::string(c.name) + ", the next frame"), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowSizeTest, ::testing::ValuesIn(SIZE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
