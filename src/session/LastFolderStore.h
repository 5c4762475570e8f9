#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    Where the folder of the last file dialog is kept between runs. The project
    document reads it once when it starts and writes it after every completed
    dialog; the application backs it with the settings file. A store whose
    functions are empty remembers nothing.
*/
struct LastFolderStore
{
    std::function<juce::String()> read;              // the saved folder's full path, or empty
    std::function<void (const juce::File&)> write;   // saves the folder; failures are the store's own
};
