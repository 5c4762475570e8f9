#pragma once

#include "AppDriver.h"
#include "EditorLayout.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

/** A fresh home folder and a private X display for one test; startApp()
    launches the real editor there (again, after a quit, on the same home). */
class EditorSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (display.isReady()) << "could not start Xvfb";
        documents().createDirectory();
    }

    void TearDown() override
    {
        if (HasFailure() && app != nullptr)
        {
            if (app->isRunning())
                app->keepScreenshot (juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failure");

            const auto log = app->getLogFile().loadFileAsString();
            if (log.isNotEmpty())
                std::cerr << "--- the application's standard error ---\n" << log.getLastCharacters (4000) << std::endl;
        }

        app.reset();
    }

    void startApp()
    {
        app = std::make_unique<kme2e::AppDriver> (display, home.get());
        ASSERT_TRUE (app->start()) << "no main window; see " << app->getLogFile().getFullPathName();
    }

    juce::File documents() const    { return home.get().getChildFile ("Documents"); }
    juce::File settingsFile() const { return home.get().getChildFile (".config/Lanternfold/Kinemorphica.settings"); }

    kme2e::VirtualDisplay display;
    kmtest::ScratchFolder home;
    std::unique_ptr<kme2e::AppDriver> app;
};
