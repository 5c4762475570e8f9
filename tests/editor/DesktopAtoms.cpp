// Makes real windows (dialogs, keyboard focus) testable on a bare X server.
//
// JUCE 7.0.5 looks up the window-manager atoms (WM_PROTOCOLS and friends) only
// if they exist, then writes window properties with them unchecked; on a
// server that no window manager ever touched they do not exist, and the first
// window dies of BadAtom. They are interned here, before JUCE connects.
//
// JUCE installs its X error handler, which ignores errors, only in a real
// application. Without it, a focus query that races another test process's
// window going away (BadWindow) ends the process, so the same ignoring
// handler the shipped program has is installed here.
#include <dlfcn.h>
#include <initializer_list>

namespace
{
    struct InternWindowManagerAtoms
    {
        void* keptOpen = nullptr;

        InternWindowManagerAtoms()
        {
            auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

            if (x11 == nullptr)
                return;

            using OpenDisplay = void* (*) (const char*);
            using InternAtom = unsigned long (*) (void*, const char*, int);
            using ErrorHandler = int (*) (void*, void*);
            using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

            auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
            auto intern = reinterpret_cast<InternAtom> (::dlsym (x11, "XInternAtom"));

            if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")))
                setErrorHandler ([] (void*, void*)
                                 { return 0; });

            if (open != nullptr && intern != nullptr)
            {
                if (auto* display = open (nullptr))
                {
                    for (auto* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                       "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE",
                                       "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
                        intern (display, name, 0);

                    // Kept open: an X server that loses its last client resets
                    // and forgets every atom interned since it started.
                    keptOpen = display;
                }
            }
        }
    };

    const InternWindowManagerAtoms internWindowManagerAtoms;
} // namespace
