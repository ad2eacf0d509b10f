#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tvp
{

// Messages for the user that arise where no window is at hand, such as a stored file
// found unreadable while the services start. Each is shown once: the application hands
// in a presenter when its window exists, which then gets the waiting ones and every
// later one on the message thread.
namespace userNotices
{
    // Any thread.
    void post (const juce::String& text);

    // Message thread. Null stops the showing: notices wait again.
    void setPresenter (std::function<void (const juce::String&)> presenter);

    // The notices not shown yet, which are then forgotten.
    juce::StringArray takeWaiting();
}

} // namespace tvp
