#pragma once

#include <functional>

/**
    Where the "Keep order" setting is kept between runs. The editor panel
    reads it when it is given the store and writes it at every flip of the
    toggle; the application backs it with the settings file. A store whose
    functions are empty remembers nothing.
*/
struct KeepOrderStore
{
    std::function<bool()> read;          // the saved setting; false when there is none
    std::function<void (bool)> write;    // saves it; failures are the store's own
};
