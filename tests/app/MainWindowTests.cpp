#include "app/KinemorphicaApplication.h"
#include "editor/MainComponent.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
    /** A standalone JUCE application installs an X error handler that ignores
        errors; a test process is no standalone application, so Xlib's default
        handler would end it at the first one. And JUCE 7.0.5 does cause one on
        an X server that no window manager has prepared: it sets WM_PROTOCOLS
        through an atom it looked up as "only if it exists", which is 0 there.
        This installs the same forgiving handler, once, for the rest of the
        process, since the error arrives whenever Xlib next reads a reply. */
    void forgiveXErrorsLikeTheApplication()
    {
        static const bool installed = []
        {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);

            auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY);   // the copy JUCE loaded, kept open

            if (x11 == nullptr)
                return false;

            auto setHandler = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler"));

            if (setHandler == nullptr)
                return false;

            setHandler ([] (void*, void*) { return 0; });
            return true;
        }();

        juce::ignoreUnused (installed);
    }
}

TEST (KinemorphicaApplication, ReportsItsNameAndVersionAndAllowsSeveralInstances)
{
    KinemorphicaApplication app;

    EXPECT_EQ (app.getApplicationName(), "Kinemorphica");
    EXPECT_EQ (app.getApplicationVersion(), "1.0.0");
    EXPECT_TRUE (app.moreThanOneInstanceAllowed());
}

TEST (MainWindow, ShowsTheEditorPanelAt1700By950WithANativeResizableFrame)
{
    forgiveXErrorsLikeTheApplication();
    KinemorphicaApplication::MainWindow window ("Kinemorphica");

    EXPECT_EQ (window.getName(), "Kinemorphica");
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isResizable());
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_EQ (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton,
               juce::ComponentPeer::windowHasCloseButton);

    auto* content = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), 1700);
    EXPECT_EQ (content->getHeight(), 950);

    // Resized to fit the content, and centred on its display.
    EXPECT_EQ (window.getContentComponent()->getBounds(), juce::Rectangle<int> (0, 0, 1700, 950));

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto offCentre = display->userArea.getCentre() - window.getScreenBounds().getCentre();
    EXPECT_LE (std::abs (offCentre.x), 2);
}

namespace
{
    int kinemorphicaWindowsOnDesktop()
    {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "Kinemorphica")
                ++count;

        return count;
    }
}

TEST (KinemorphicaApplication, InitialiseShowsOneWindowAndShutdownDestroysIt)
{
    forgiveXErrorsLikeTheApplication();
    KinemorphicaApplication app;
    const auto before = kinemorphicaWindowsOnDesktop();

    app.initialise ({});
    EXPECT_EQ (kinemorphicaWindowsOnDesktop(), before + 1);

    app.initialise ({});   // a window held before is replaced, not kept
    EXPECT_EQ (kinemorphicaWindowsOnDesktop(), before + 1);

    app.shutdown();
    EXPECT_EQ (kinemorphicaWindowsOnDesktop(), before);
}

TEST (KinemorphicaApplication, TheCloseButtonAsksTheApplicationToQuit)
{
    // Leaves the message manager's quit flag set: nothing after this in the
    // process may rely on running the dispatch loop.
    forgiveXErrorsLikeTheApplication();
    KinemorphicaApplication app;
    KinemorphicaApplication::MainWindow window ("Kinemorphica");
    ASSERT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    window.closeButtonPressed();

    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}
