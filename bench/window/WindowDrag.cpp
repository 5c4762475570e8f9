/*
    kinemorphica_window_drag: drags a part in the running editor through the
    window system, as a hand on a mouse would, and reports what the editor
    made of it. scripts/measure-drag.sh starts the editor and runs this.

    The pointer and the keys are the X server's own (XTest), so every event
    goes through the editor's real window, its event loop and its paint. The
    editor's screen updates are counted with the Damage extension on its
    window: an update is a burst of drawing into the canvas, the rectangles
    of one paint arriving together; a gap of more than updateGapMs starts the
    next one. The editor's CPU is its process's user and system time (every
    thread's, from /proc) over the span of the drag.

    One line of results goes to stdout, as key=value pairs; a run that could
    not drag (no part moved, the window went) says why on stderr and exits 1.
*/

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double updateGapMs = 3.0;

    double msBetween (Clock::time_point a, Clock::time_point b)
    {
        return std::chrono::duration<double, std::milli> (b - a).count();
    }

    struct Options
    {
        Window window = 0;
        long pid = 0;
        int canvasX = 0, canvasY = 0, canvasW = 0, canvasH = 0;   // window pixels
        int zoomSteps = 0;           // Ctrl+= (up) or Ctrl+- (down) presses from the default view
        double seconds = 5.0;        // the measured span
        double warmupSeconds = 1.0;  // moves before it, not measured
        double rate = 100.0;         // moves a second
        int step = 2;                // pixels a move
        int amplitude = 40;          // pixels to and fro
        double quietMs = 500.0;      // no drawing for this long: the editor has caught up
        double loadSeconds = 0.0;    // wait this long at most for the rig to show first
    };

    bool parseInts (const std::string& text, std::vector<long>& out)
    {
        std::stringstream in (text);
        std::string item;

        while (std::getline (in, item, ','))
        {
            char* end = nullptr;
            out.push_back (std::strtol (item.c_str(), &end, 0));

            if (end == item.c_str() || *end != '\0')
                return false;
        }

        return true;
    }

    bool parseOptions (int argc, char** argv, Options& o)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg (argv[i]);
            const auto equals = arg.find ('=');
            const auto name = arg.substr (0, equals);
            const auto value = equals == std::string::npos ? std::string() : arg.substr (equals + 1);
            std::vector<long> ints;

            if (name == "--window" && parseInts (value, ints) && ints.size() == 1)
                o.window = (Window) ints[0];
            else if (name == "--pid" && parseInts (value, ints) && ints.size() == 1)
                o.pid = ints[0];
            else if (name == "--canvas" && parseInts (value, ints) && ints.size() == 4)
            {
                o.canvasX = (int) ints[0];
                o.canvasY = (int) ints[1];
                o.canvasW = (int) ints[2];
                o.canvasH = (int) ints[3];
            }
            else if (name == "--zoom-steps" && parseInts (value, ints) && ints.size() == 1)
                o.zoomSteps = (int) ints[0];
            else if (name == "--step" && parseInts (value, ints) && ints.size() == 1)
                o.step = (int) ints[0];
            else if (name == "--amplitude" && parseInts (value, ints) && ints.size() == 1)
                o.amplitude = (int) ints[0];
            else if (name == "--seconds")
                o.seconds = std::atof (value.c_str());
            else if (name == "--warmup")
                o.warmupSeconds = std::atof (value.c_str());
            else if (name == "--rate")
                o.rate = std::atof (value.c_str());
            else if (name == "--quiet-ms")
                o.quietMs = std::atof (value.c_str());
            else if (name == "--wait-loaded")
                o.loadSeconds = std::atof (value.c_str());
            else
            {
                std::cerr << "unknown or malformed argument: " << arg << "\n";
                return false;
            }
        }

        if (o.window == 0 || o.pid <= 0 || o.canvasW <= 0 || o.canvasH <= 0 || o.seconds <= 0.0 || o.rate <= 0.0
            || o.step <= 0 || o.amplitude < o.step)
        {
            std::cerr << "usage: kinemorphica_window_drag --window=ID --pid=PID --canvas=X,Y,W,H [--zoom-steps=N]\n"
                         "       [--seconds=S] [--warmup=S] [--rate=MOVES_PER_S] [--step=PX] [--amplitude=PX]\n"
                         "       [--quiet-ms=MS] [--wait-loaded=S]\n";
            return false;
        }

        return true;
    }

    /** User plus system time of the whole process, in clock ticks. */
    bool processTicks (long pid, long long& ticks)
    {
        std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
        std::string stat;

        if (! std::getline (in, stat))
            return false;

        // The command name may hold spaces and parentheses: the fields start
        // after the last ')'. utime and stime are fields 14 and 15 of the
        // line, the 12th and 13th after the name.
        const auto close = stat.rfind (')');

        if (close == std::string::npos)
            return false;

        std::stringstream fields (stat.substr (close + 1));
        std::string field;
        long long utime = 0, stime = 0;

        for (int n = 1; n <= 13 && fields >> field; ++n)
        {
            if (n == 12)
                utime = std::atoll (field.c_str());
            else if (n == 13)
                stime = std::atoll (field.c_str());
        }

        ticks = utime + stime;
        return true;
    }

    /** The X side: the display, the editor's window and its damage. */
    class Session final
    {
    public:
        explicit Session (const Options& o) : options (o) {}

        ~Session()
        {
            if (damage != 0)
                XDamageDestroy (display, damage);

            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool open()
        {
            display = XOpenDisplay (nullptr);

            if (display == nullptr)
                return fail ("cannot open the X display");

            int eventBase = 0, errorBase = 0, major = 0, minor = 0;

            if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
                return fail ("the X server has no XTest extension");

            if (! XDamageQueryExtension (display, &damageEventBase, &errorBase))
                return fail ("the X server has no Damage extension");

            XDamageQueryVersion (display, &major, &minor);

            XWindowAttributes attributes {};

            if (XGetWindowAttributes (display, options.window, &attributes) == 0)
                return fail ("no such window");

            Window child = 0;
            XTranslateCoordinates (display, options.window, attributes.root, 0, 0, &windowRootX, &windowRootY, &child);

            // Created before any input, so every paint the drag causes is seen.
            damage = XDamageCreate (display, options.window, XDamageReportRawRectangles);
            XSync (display, False);
            return true;
        }

        int canvasCentreX() const   { return windowRootX + options.canvasX + options.canvasW / 2; }
        int canvasCentreY() const   { return windowRootY + options.canvasY + options.canvasH / 2; }

        /** Waits until the canvas shows more than its empty background. */
        bool waitForRig (double seconds)
        {
            const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));

            while (Clock::now() < until)
            {
                if (canvasShowsSomething())
                    return true;

                pump (200.0);
            }

            return fail ("the rig did not show on the canvas in time");
        }

        /** Handles what comes until the editor is idle: it drew nothing
            for quietMs and used under a tenth of a core over that time (a
            frame of a slow paint can take longer than any quiet span).
            Calls afterEvents after each batch; false after limitMs. */
        bool waitIdle (double quietMs, double limitMs, const std::function<void()>& afterEvents = {})
        {
            const auto start = Clock::now();
            const auto hz = (double) sysconf (_SC_CLK_TCK);
            std::deque<std::pair<Clock::time_point, long long>> samples;

            for (;;)
            {
                long long ticks = 0;

                if (! processTicks (options.pid, ticks))
                    return false;

                const auto now = Clock::now();
                samples.emplace_back (now, ticks);

                while (samples.size() > 1 && msBetween (samples[1].first, now) >= quietMs)
                    samples.pop_front();

                const auto spanMs = msBetween (samples.front().first, now);
                const auto busyMs = (double) (ticks - samples.front().second) / hz * 1000.0;

                if (spanMs >= quietMs && msBetween (std::max (lastDamage, start), now) >= quietMs && busyMs <= 0.1 * spanMs)
                    return true;

                if (msBetween (start, now) >= limitMs)
                    return false;

                pump (50.0);

                if (afterEvents != nullptr)
                    afterEvents();
            }
        }

        void moveTo (int x, int y)
        {
            XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
            XFlush (display);
        }

        void button (bool down)
        {
            XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
            XFlush (display);
        }

        /** Ctrl and one key, pressed and released. */
        void controlKey (KeySym key)
        {
            const auto control = XKeysymToKeycode (display, XK_Control_L);
            const auto code = XKeysymToKeycode (display, key);
            XTestFakeKeyEvent (display, control, True, CurrentTime);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XTestFakeKeyEvent (display, control, False, CurrentTime);
            XFlush (display);
        }

        void focusWindow()
        {
            XSetInputFocus (display, options.window, RevertToParent, CurrentTime);
            XSync (display, False);
        }

        /** Handles what the server sent, waiting at most maxWaitMs for it. */
        void pump (double maxWaitMs)
        {
            if (XPending (display) == 0)
            {
                pollfd fd { ConnectionNumber (display), POLLIN, 0 };
                poll (&fd, 1, (int) std::max (0.0, std::ceil (maxWaitMs)));
            }

            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == damageEventBase + XDamageNotify)
                    noteDamage (reinterpret_cast<const XDamageNotifyEvent&> (event));
            }
        }

        bool windowAlive()
        {
            XWindowAttributes attributes {};
            return XGetWindowAttributes (display, options.window, &attributes) != 0;
        }

        /** What the canvas shows now: its pixels as the server holds them. */
        std::vector<char> canvasPixels()
        {
            std::vector<char> pixels;
            auto* image = XGetImage (display, options.window, options.canvasX, options.canvasY,
                                     (unsigned) options.canvasW, (unsigned) options.canvasH, AllPlanes, ZPixmap);

            if (image == nullptr)
                return pixels;

            pixels.assign (image->data, image->data + (size_t) image->bytes_per_line * (size_t) image->height);
            XDestroyImage (image);
            return pixels;
        }

        /** Canvas updates so far, and when the last drawing came. */
        long canvasUpdates = 0;
        Clock::time_point lastDamage {}, lastCanvasDamage {};

        bool fail (const std::string& why)
        {
            std::cerr << why << "\n";
            return false;
        }

    private:
        const Options& options;
        Display* display = nullptr;
        Damage damage = 0;
        int damageEventBase = 0;
        int windowRootX = 0, windowRootY = 0;

        void noteDamage (const XDamageNotifyEvent& event)
        {
            const auto now = Clock::now();
            lastDamage = now;

            const auto& a = event.area;
            const auto touchesCanvas = a.x < options.canvasX + options.canvasW && a.x + a.width > options.canvasX
                                    && a.y < options.canvasY + options.canvasH && a.y + a.height > options.canvasY;

            if (! touchesCanvas)
                return;

            if (canvasUpdates == 0 || msBetween (lastCanvasDamage, now) > updateGapMs)
                ++canvasUpdates;

            lastCanvasDamage = now;
        }

        bool canvasShowsSomething()
        {
            auto* image = XGetImage (display, options.window, options.canvasX, options.canvasY,
                                     (unsigned) options.canvasW, (unsigned) options.canvasH, AllPlanes, ZPixmap);

            if (image == nullptr)
                return false;

            const auto first = XGetPixel (image, 0, 0);
            auto differs = false;

            for (int y = 0; y < options.canvasH && ! differs; y += 3)
                for (int x = 0; x < options.canvasW && ! differs; x += 3)
                    differs = XGetPixel (image, x, y) != first;

            XDestroyImage (image);
            return differs;
        }
    };

    /** Where the pointer is at move n: to and fro along x, step pixels a move. */
    int offsetAt (long n, const Options& o)
    {
        const auto stepsPerWay = o.amplitude / o.step;
        const auto phase = n % (2 * stepsPerWay);
        return (phase <= stepsPerWay ? phase : 2 * stepsPerWay - phase) * o.step;
    }
}

int main (int argc, char** argv)
{
    Options options;

    if (! parseOptions (argc, argv, options))
        return 2;

    Session x (options);

    if (! x.open())
        return 1;

    if (options.loadSeconds > 0.0 && ! x.waitForRig (options.loadSeconds))
        return 1;

    // Let the load's last paints and the table settle.
    x.waitIdle (1000.0, 60000.0);

    const auto cx = x.canvasCentreX(), cy = x.canvasCentreY();

    // The keys go to the panel: the pointer rests over the canvas, the
    // window has the X focus, and Ctrl+1 gives the default view first.
    x.moveTo (cx, cy);
    x.focusWindow();
    x.controlKey (XK_1);
    x.waitIdle (300.0, 60000.0);

    // A zoom step shows as a canvas update before the editor rests again
    // (a zoomed frame of a large rig can take seconds). Where the editor
    // rests without one, a pointer move of a pixel and back (input, which
    // wakes its repaints) tells whether it took the key and held the paint
    // back until input came (counted as held back), or did not take it
    // (counted as lost, and the key pressed again).
    int keysLost = 0, paintsHeldBack = 0;

    for (int i = 0; i < std::abs (options.zoomSteps); ++i)
    {
        for (int attempt = 0;; ++attempt)
        {
            const auto before = x.canvasUpdates;
            x.controlKey (options.zoomSteps > 0 ? XK_equal : XK_minus);

            if (! x.waitIdle (1000.0, 120000.0))
                return x.fail ("the editor did not rest within two minutes of zoom key " + std::to_string (i + 1)), 1;

            if (x.canvasUpdates != before)
                break;

            x.moveTo (cx + 1, cy);
            x.moveTo (cx, cy);

            if (! x.waitIdle (1000.0, 120000.0))
                return x.fail ("the editor did not rest within two minutes of zoom key " + std::to_string (i + 1)), 1;

            if (x.canvasUpdates != before)
            {
                ++paintsHeldBack;
                break;
            }

            if (attempt == 2)
                return x.fail ("zoom key " + std::to_string (i + 1) + " changed nothing on the canvas, three times"), 1;

            ++keysLost;
        }
    }

    // The press, on the top part's grip at the canvas centre: the zoom was
    // about that centre, so the grip is still under it.
    x.moveTo (cx, cy);
    x.waitIdle (200.0, 10000.0);
    const auto beforeDrag = x.canvasPixels();
    x.button (true);
    x.waitIdle (300.0, 60000.0);

    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (1.0 / options.rate));
    const auto warmupMoves = (long) std::llround (options.warmupSeconds * options.rate);
    const auto measuredMoves = (long) std::llround (options.seconds * options.rate);
    const auto start = Clock::now();
    auto spanStart = start;
    long long ticksBefore = 0, ticksAfter = 0;
    long updatesBefore = 0;
    auto lastMove = start;
    double latestMs = 0.0;

    // A steady timer: move n is due at start + n periods, however late the
    // one before it was sent.
    for (long n = 0; n <= warmupMoves + measuredMoves; ++n)
    {
        const auto due = start + n * period;

        while (Clock::now() < due)
            x.pump (msBetween (Clock::now(), due));

        latestMs = std::max (latestMs, msBetween (due, Clock::now()));

        if (n == warmupMoves)
        {
            // The span runs from this move to the last one's due time.
            if (! processTicks (options.pid, ticksBefore))
                return x.fail ("cannot read the editor's /proc stat"), 1;

            spanStart = Clock::now();
            updatesBefore = x.canvasUpdates;
        }

        if (n == warmupMoves + measuredMoves)
            break;

        x.moveTo (cx + offsetAt (n + 1, options), cy);
        lastMove = Clock::now();
    }

    const auto spanEnd = Clock::now();

    if (! processTicks (options.pid, ticksAfter))
        return x.fail ("the editor went during the drag"), 1;

    const auto updatesInSpan = x.canvasUpdates - updatesBefore;

    // The lag: from the last move until the canvas stops changing. Each
    // update after it is compared with what the canvas showed before, as
    // the editor may repaint unchanged pixels once the drag rests.
    // Updates that came in while the canvas was read are in what it read.
    auto shown = x.canvasPixels();
    x.pump (0.0);
    auto changedAt = std::max (lastMove, x.lastCanvasDamage);
    auto seen = x.canvasUpdates;

    const auto caughtUp = x.waitIdle (options.quietMs, 120000.0, [&]
    {
        if (x.canvasUpdates == seen)
            return;

        seen = x.canvasUpdates;
        const auto drawnAt = x.lastCanvasDamage;
        auto now = x.canvasPixels();

        if (now != shown)
        {
            shown = std::move (now);
            changedAt = drawnAt;
        }
    });

    const auto lagMs = std::max (0.0, msBetween (lastMove, changedAt));

    // Released a step off the press, so a part that moved shows it.
    if (offsetAt (warmupMoves + measuredMoves, options) == 0)
    {
        x.moveTo (cx + options.step, cy);
        x.waitIdle (300.0, 60000.0);
    }

    x.button (false);
    x.waitIdle (300.0, 60000.0);

    if (! x.windowAlive())
        return x.fail ("the editor's window went during the drag"), 1;

    if (updatesInSpan == 0 || x.canvasPixels() == beforeDrag)
        return x.fail ("nothing moved on the canvas: the press missed the part"), 1;

    const auto span = std::chrono::duration<double> (spanEnd - spanStart).count();
    const auto hz = (double) sysconf (_SC_CLK_TCK);
    // caught_up=no: still drawing two minutes after the last move (the lag
    // is then at least that).
    std::printf ("moves_per_s=%.1f cores=%.3f updates_per_s=%.1f lag_ms=%.0f caught_up=%s keys_lost=%d paints_held_back=%d latest_move_ms=%.1f span_s=%.2f\n",
                 (double) measuredMoves / span, (double) (ticksAfter - ticksBefore) / hz / span,
                 (double) updatesInSpan / span, lagMs, caughtUp ? "yes" : "no", keysLost, paintsHeldBack, latestMs, span);
    return 0;
}
