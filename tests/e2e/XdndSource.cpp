/*
 * Plays the source side of a drag: it sends the XDND messages to one target window and serves the
 * file list when asked. enter() must come first, because it sets the target and the list that
 * moveTo(), drop() and leave() rely on. Replies are read only inside waitFor(), where
 * handlePendingEvents() turns them into the flags of Connection that the wait conditions test. A
 * request for the file list is therefore answered only while one of the waits is running.
 */
#include "XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kme2e
{
    struct XdndSource::Connection
    {
        Display* display = nullptr;
        Window source = None;
        Window target = None;

        // These have no value until the constructor has connected, and they hold only for that
        // server.
        Atom aware, enter, position, status, leave, drop, finished, selection, actionCopy, uriList, wake;

        std::string uris;
        // Cleared before each position is sent, while accepted keeps the answer of the latest
        // status until another replaces it.
        bool statusCame = false;
        bool accepted = false;
        bool listTaken = false;
        bool finishedCame = false;

        Atom atom (const char* name) const { return XInternAtom (display, name, False); }

        // The first data slot carries the source window, which is where the target sends its
        // answers; the other four depend on the message type.
        void send (Atom type, long l1, long l2, long l3, long l4)
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.display = display;
            event.xclient.window = target;
            event.xclient.message_type = type;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) source;
            event.xclient.data.l[1] = l1;
            event.xclient.data.l[2] = l2;
            event.xclient.data.l[3] = l3;
            event.xclient.data.l[4] = l4;
            XSendEvent (display, target, False, NoEventMask, &event);
            // XSendEvent only queues the request, so without the flush it could sit in the buffer
            // while the caller sleeps.
            XFlush (display);
        }

        /** Hands the file list to whoever asks for it, in the form asked for. */
        void answer (const XSelectionRequestEvent& request)
        {
            XEvent reply {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // A property of None tells the requestor that it was refused. That stands unless the
            // list is written below, so a request for another type still gets its reply.
            reply.xselection.property = None;

            if (request.target == uriList && request.property != None)
            {
                // The data goes in before the notification is sent, so that the target finds it
                // there when it reads the property. Format 8 makes the length a count of bytes.
                XChangeProperty (display, request.requestor, request.property, uriList, 8, PropModeReplace,
                                 reinterpret_cast<const unsigned char*> (uris.data()), (int) uris.size());
                reply.xselection.property = request.property;
                listTaken = true;
            }

            XSendEvent (display, request.requestor, False, NoEventMask, &reply);
            XFlush (display);
        }
    };

    XdndSource::XdndSource (const VirtualDisplay& display)
        : x (std::make_unique<Connection>())
    {
        x->display = XOpenDisplay (display.getName().toRawUTF8());

        // source stays None as well, so isReady() is false and enter() refuses.
        if (x->display == nullptr)
            return;

        // An unmapped window is enough: the protocol only needs an id to answer to.
        x->source = XCreateSimpleWindow (x->display, DefaultRootWindow (x->display), 0, 0, 1, 1, 0, 0, 0);

        x->aware = x->atom ("XdndAware");
        x->enter = x->atom ("XdndEnter");
        x->position = x->atom ("XdndPosition");
        x->status = x->atom ("XdndStatus");
        x->leave = x->atom ("XdndLeave");
        x->drop = x->atom ("XdndDrop");
        x->finished = x->atom ("XdndFinished");
        x->selection = x->atom ("XdndSelection");
        x->actionCopy = x->atom ("XdndActionCopy");
        x->uriList = x->atom ("text/uri-list");
        x->wake = x->atom ("KINEMORPHICA_TEST_WAKE");
    }

    XdndSource::~XdndSource()
    {
        if (x->display != nullptr)
        {
            XDestroyWindow (x->display, x->source);
            XCloseDisplay (x->display);
        }
    }

    bool XdndSource::isReady() const noexcept
    {
        return x->display != nullptr && x->source != None;
    }

    void XdndSource::handlePendingEvents()
    {
        // XPending also flushes the output and does not block; asking it first keeps XNextEvent
        // from waiting for an event that may not come.
        while (XPending (x->display) > 0)
        {
            XEvent event;
            XNextEvent (x->display, &event);

            if (event.type == SelectionRequest)
            {
                x->answer (event.xselectionrequest);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == x->status)
            {
                x->statusCame = true;
                // Bit 0 is the target's consent and the other bits do not matter here: 3 counts as
                // accepted, 2 does not.
                x->accepted = (event.xclient.data.l[1] & 1) != 0;
            }
            else if (event.type == ClientMessage && event.xclient.message_type == x->finished)
            {
                x->finishedCame = true;
            }
        }
    }

    bool XdndSource::waitFor (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        auto nextWake = juce::Time::getMillisecondCounterHiRes() + 40.0;

        for (;;)
        {
            handlePendingEvents();

            // Tested after the events are read and before the clock, so an answer that is already
            // there counts even with a time-out of 0.
            if (condition())
                return true;

            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            // A message that reached the application while it was waiting on
            // a reply of its own sits in its Xlib queue, and JUCE looks there
            // only when its connection has more to read: an empty message of
            // no meaning makes it look, as AppDriver's waits do.
            if (const auto now = juce::Time::getMillisecondCounterHiRes(); now > nextWake)
            {
                x->send (x->wake, 0, 0, 0, 0);
                nextWake = now + 40.0;
            }

            juce::Thread::sleep (5);
        }
    }

    void XdndSource::sendPosition (juce::Point<int> position)
    {
        // Otherwise the status for an earlier position would end the next wait at once.
        x->statusCame = false;
        // The point travels in one value, x in the upper 16 bits and y in the lower: (300, 200)
        // becomes 300 * 65536 + 200 = 19661000. Both must lie within 0 to 65535, as a negative y
        // would overwrite x.
        x->send (x->position, 0, ((long) position.x << 16) | (long) position.y, CurrentTime, (long) x->actionCopy);
    }

    bool XdndSource::enter (const juce::String& windowId, const juce::StringArray& paths, juce::Point<int> position,
                            int timeoutMs)
    {
        if (! isReady())
            return false;

        x->target = (Window) windowId.getLargeIntValue();
        x->uris.clear();

        // The text/uri-list format ends every entry with CR LF, the last one too. The paths must
        // be absolute, as juce::File expects.
        for (const auto& path : paths)
            x->uris += juce::URL (juce::File (path)).toString (false).toStdString() + "\r\n";

        // Left over from an earlier drag, these flags would satisfy the waits of this one.
        x->listTaken = x->finishedCame = false;
        // Ownership comes before the messages, because the server passes the target's request for
        // the list to the owner of the selection; with no owner, no request would arrive here.
        XSetSelectionOwner (x->display, x->selection, x->source, CurrentTime);

        // Version 3, and the one type in the message itself (no type list).
        x->send (x->enter, 3L << 24, (long) x->uriList, None, None);
        sendPosition (position);

        // The target asks for the list at the first position and shows the
        // files only from a later one, as a hand never holds still.
        if (! waitFor ([this] { return x->statusCame && x->listTaken; }, timeoutMs))
            return false;

        // The result is the target's answer to this second position; the first wait asks only that
        // a status came, not that it accepted.
        return moveTo (position + juce::Point<int> (1, 1), timeoutMs);
    }

    bool XdndSource::moveTo (juce::Point<int> position, int timeoutMs)
    {
        sendPosition (position);
        // False covers both a time-out and a refusal.
        return waitFor ([this] { return x->statusCame; }, timeoutMs) && x->accepted;
    }

    bool XdndSource::drop (int timeoutMs)
    {
        x->send (x->drop, 0, CurrentTime, 0, 0);
        // Any finished message counts, whatever it reports. Only enter() clears the flag, so every
        // drop needs an enter() of its own.
        return waitFor ([this] { return x->finishedCame; }, timeoutMs);
    }

    void XdndSource::leave()
    {
        // The protocol has no answer to this message, so there is nothing to wait for.
        x->send (x->leave, 0, 0, 0, 0);
    }
}
