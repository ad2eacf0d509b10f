// The header's update button follows the update manager's state at every header refresh.
#include "online/AccountManager.h"
#include "online/UpdateManager.h"
#include "ui/MainComponent.h"
#include "UiStateFixture.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{

using account::UpdateManager;

// Adds an account manager and an update manager on the fixture's temporary home, plus a
// MainComponent wired to both; the tests drive the update manager only through setState.
class UpdateButton : public test::UiState
{
protected:
    void SetUp() override
    {
        UiState::SetUp();
        account = std::make_unique<account::AccountManager> (settings(), dataFolder());
        UpdateManager::Environment environment;
        environment.updatesFolder = homeFolder().getChildFile ("updates");
        environment.publicKey = "not used here";
        updates = std::make_unique<UpdateManager> (*account, environment);
        main = std::make_unique<MainComponent> (*state, account.get(), nullptr, updates.get());
    }

    // Released in reverse order of creation: MainComponent holds pointers to the update manager,
    // and the update manager is built on the account manager.
    void TearDown() override
    {
        main.reset();
        updates.reset();
        account.reset();
    }

    void refresh()
    {
        // Ten timer ticks, because the header reads the update state only on every tenth tick.
        for (int i = 0; i < 10; ++i)
            main->timerCallback();
    }

    std::unique_ptr<account::AccountManager> account;
    std::unique_ptr<UpdateManager> updates;
    std::unique_ptr<MainComponent> main;
};

TEST_F (UpdateButton, ShownForAnOfferOrAVerifiedUpdateWithTheTextOfTheState)
{
    const auto available = juce::String::fromUTF8 ("Update verfügbar");
    // The text is left alone by states that hide the button, so those steps expect the text of the
    // step before.
    struct Step { int state; bool visible; juce::String text; };
    const Step steps[] = {
        { UpdateManager::idle, false, available },
        { UpdateManager::checking, false, available },
        { UpdateManager::available, true, available },
        { UpdateManager::ready, true, "Update installieren" },   // straight from 2 to 4: the text follows
        { UpdateManager::downloading, false, "Update installieren" },
        { UpdateManager::available, true, available },
        { UpdateManager::failed, false, available },
        { UpdateManager::ready, true, "Update installieren" },
        { UpdateManager::upToDate, false, "Update installieren" },
    };
    EXPECT_FALSE (main->updateButton.isVisible());
    bool shown = false;
    for (const auto& step : steps)
    {
        updates->setState (step.state, {});
        // After nine ticks the previous visibility must still hold; the tenth tick applies the new
        // state, after which shown takes the step's visibility.
        for (int i = 0; i < 9; ++i)
            main->timerCallback();
        EXPECT_EQ (main->updateButton.isVisible(), shown) << "polled at every tenth tick only";
        main->timerCallback();
        shown = step.visible;
        EXPECT_EQ (main->updateButton.isVisible(), step.visible) << step.state;
        EXPECT_EQ (main->updateButton.getButtonText(), step.text) << step.state;
    }
}

TEST_F (UpdateButton, LeadsToTheAccountPage)
{
    updates->setState (UpdateManager::available, {});
    refresh();
    ASSERT_TRUE (main->updateButton.isVisible());
    // The account page must be visible in the page list for the button to lead to it.
    EXPECT_TRUE (main->isPageVisible (MainComponent::accountPageIndex));
    // The click is delivered through the message loop, so the loop is flushed before the current
    // page is read.
    main->updateButton.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_EQ (main->currentPage, MainComponent::accountPageIndex);
}

} // namespace
} // namespace tvp::ui
