#include "app/UserNotices.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace tvp::userNotices
{

namespace
{
    struct Notices
    {
        std::mutex lock;
        juce::StringArray waiting;
        std::function<void (const juce::String&)> presenter;
    };

    Notices& notices()
    {
        static Notices instance;
        return instance;
    }

    // Shows what waits, on the message thread, while a presenter is set.
    void showWaiting()
    {
        auto& n = notices();
        std::function<void (const juce::String&)> presenter;
        juce::StringArray texts;
        {
            const std::lock_guard guard (n.lock);
            if (n.presenter == nullptr)
                return;
            presenter = n.presenter;
            texts.swapWith (n.waiting);
        }
        for (const auto& text : texts)
            presenter (text);
    }
}

void post (const juce::String& text)
{
    auto& n = notices();
    bool show = false;
    {
        const std::lock_guard guard (n.lock);
        n.waiting.add (text);
        show = n.presenter != nullptr;
    }
    if (show)
        juce::MessageManager::callAsync (showWaiting);
}

void setPresenter (std::function<void (const juce::String&)> presenter)
{
    {
        const std::lock_guard guard (notices().lock);
        notices().presenter = std::move (presenter);
    }
    showWaiting();
}

juce::StringArray takeWaiting()
{
    const std::lock_guard guard (notices().lock);
    juce::StringArray texts;
    texts.swapWith (notices().waiting);
    return texts;
}

} // namespace tvp::userNotices
