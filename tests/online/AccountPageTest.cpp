// The account page on real services against the test server, in a temporary home: its
// forms per state, the colours of its status lines, and screenshots of the main window
// showing it, signed out and signed in.
#include "FakeCloud.h"
#include "TestSigner.h"
#include "app/TempHome.h"
#include "support/MessageLoop.h"

#include "app/AppState.h"
#include "online/AccountPage.h"
#include "ui/MainComponent.h"
#include "ui/StudioLookAndFeel.h"
#include "tests/ui/Screenshot.h"

namespace tvp::test
{
namespace
{

using account::UpdateManager;
using ui::AccountPage;
namespace Palette = ui::Palette;

// Builds the real application state, account manager, cloud sync, update manager and account page
// against a local TestServer; the login and profile handlers read askForCode, verified and
// signInAnswer when a request arrives, so a test sets those before it signs in.
class AccountPageTest : public TempHome
{
protected:
    AccountPageTest()
    {
        server.server.Post ("/api/v1/auth/login", [this] (const httplib::Request& req, httplib::Response& res)
        {
            const auto body = juce::JSON::parse (juce::String::fromUTF8 (req.body.c_str()));
            // Only a request without a code is refused when askForCode is set, so a second attempt
            // with a code in the form gets signInAnswer.
            if (body["totp"].toString().isEmpty() && askForCode)
                return TestServer::reply (res, 401, R"({"message":"Bitte den Code eingeben.","code":"mfa_required"})");
            TestServer::reply (res, 200, signInAnswer);
        });
        server.server.Get ("/api/v1/me", [this] (const auto&, auto& res)
        {
            // verified picks a confirmed profile with cloud_sync on; otherwise the address is
            // unconfirmed and the cloud is off.
            TestServer::reply (res, 200, verified ? R"({"email":"ina@example.com","email_verified":true,"cloud_sync":true})"
                                                  : R"({"email":"ina@example.com","email_verified":false,"cloud_sync":false})");
        });
        state = std::make_unique<AppState> (nullptr);
        // The server URL goes into the settings before the manager is built from them.
        state->userSettings().setValue (settingsKeys::serverUrl, juce::String (server.base()));
        accountManager = std::make_unique<account::AccountManager> (state->userSettings(), dataFolder());
        accountManager->openUrl = [this] (const juce::String& url) { opened.add (url); };
        // Cloud sync and the update manager take the account manager, and the page takes all four,
        // hence this order of construction.
        cloud = std::make_unique<account::CloudSync> (*accountManager, *state);
        UpdateManager::Environment environment;
        environment.updatesFolder = homeFolder().getChildFile ("updates");
        environment.publicKey = "test";
        updates = std::make_unique<UpdateManager> (*accountManager, environment);
        page = std::make_unique<AccountPage> (*state, accountManager.get(), cloud.get(), updates.get());
        page->setSize (1083, 803);
    }

    // Torn down in reverse order of construction, so nothing outlives an object it was given.
    ~AccountPageTest() override
    {
        page.reset();
        updates.reset();
        cloud.reset();
        accountManager.reset();
        state.reset();
    }

    void signIn (const char* password = "pw")
    {
        // The spaces around the address check that the page trims it: the status later names the
        // bare address while the field keeps what was typed.
        page->emailField.setText ("  ina@example.com ");
        page->passwordField.setText (password);
        page->signInButton.triggerClick();
        flushMessageLoop();   // the click arrives as a message
        // The wait covers the background request, and the second flush lets the page take in its
        // result before the test reads it.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ! accountManager->isBusy(); }));
        flushMessageLoop();
    }

    // ARGB value, so it compares directly with the Palette constants.
    static juce::uint32 colourOf (const juce::Label& label) { return label.findColour (juce::Label::textColourId).getARGB(); }

    // Every visible control lies inside its card, and no two overlap.
    void expectTidy (const char* form)
    {
        // Each card is checked on its own: visible children other than the enable toggle must have
        // a size, stay 16 pixels from the sides and 12 from the bottom, start at y 78 or below,
        // and not overlap any child checked before them.
        for (auto* section : { &page->accountSection, &page->cloudSection, &page->updatesSection })
        {
            std::vector<juce::Rectangle<int>> placed;
            for (auto* child : section->getChildren())
            {
                if (! child->isVisible() || child == &section->enableToggle)
                    continue;
                const auto r = child->getBounds();
                EXPECT_FALSE (r.isEmpty()) << form << ": " << child->getName() << " has no room";
                EXPECT_TRUE (section->getLocalBounds().reduced (16, 0).withTrimmedBottom (12).contains (r))
                    << form << ": cut off in " << section->title;
                EXPECT_GE (r.getY(), 78) << form;
                for (const auto& other : placed)
                    EXPECT_FALSE (r.intersects (other)) << form << ": overlap in " << section->title;
                placed.push_back (r);
            }
        }
        // The three cards must also be stacked top to bottom without touching.
        EXPECT_LT (page->accountSection.getBottom(), page->cloudSection.getY());
        EXPECT_LT (page->cloudSection.getBottom(), page->updatesSection.getY());
    }

    void screenshot (const char* name)
    {
        ui::StudioLookAndFeel lf;
        // The look and feel is a local, so the main component is destroyed in the inner scope and
        // the default is cleared before lf goes out of scope.
        juce::LookAndFeel::setDefaultLookAndFeel (&lf);
        {
            ui::MainComponent main (*state, accountManager.get(), cloud.get(), updates.get());
            main.showPage (ui::MainComponent::accountPageIndex);
            // The timer is driven by hand ten times rather than waited for.
            for (int i = 0; i < 10; ++i)
                main.timerCallback();
            // Scale 1.0 makes the image as large as the component, which the next two lines fix at
            // 1320 by 860.
            const auto shot = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
            EXPECT_EQ (shot.getWidth(), 1320);
            EXPECT_EQ (shot.getHeight(), 860);
            ASSERT_TRUE (ui::test::writeScreenshot (shot, name));
            auto* shownPage = main.pages[ui::MainComponent::accountPageIndex];
            // The page shown in the window must be an AccountPage, visible, with its navigation
            // entry.
            EXPECT_NE (dynamic_cast<AccountPage*> (shownPage), nullptr);
            EXPECT_TRUE (shownPage->isVisible());
            EXPECT_TRUE (main.navButtons[ui::MainComponent::accountPageIndex]->isVisible()) << "the \"Konto\" entry";
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TestServer server;
    std::string signInAnswer = R"({"access_token":"acc","refresh_token":"ref","user":{"email":"ina@example.com","email_verified":false,"cloud_sync":false}})";
    bool askForCode = false;
    bool verified = false;
    std::unique_ptr<AppState> state;
    std::unique_ptr<account::AccountManager> accountManager;
    std::unique_ptr<account::CloudSync> cloud;
    std::unique_ptr<UpdateManager> updates;
    std::unique_ptr<AccountPage> page;
    juce::StringArray opened;
};

TEST_F (AccountPageTest, SignedOutFormAndMissingInput)
{
    // Signed out: only the address and password form, no code field or sign-out, and the cloud
    // switch disabled.
    EXPECT_TRUE (page->emailField.isVisible());
    EXPECT_TRUE (page->passwordField.isVisible());
    EXPECT_FALSE (page->codeField.isVisible());
    EXPECT_FALSE (page->signOutButton.isVisible());
    EXPECT_FALSE (page->cloudToggle.isEnabled());
    EXPECT_EQ (page->cloudStatus.getText(), juce::String::fromUTF8 ("Nach der Anmeldung verfügbar."));
    EXPECT_EQ (page->updateStatus.getText(), juce::String::fromUTF8 ("Automatische Prüfung alle 6 Stunden."));
    EXPECT_EQ (page->passwordField.getPasswordCharacter(), (juce::juce_wchar) 0x2022);
    expectTidy ("signed out");

    // An address of spaces counts as missing: the page warns and sends nothing.
    page->emailField.setText ("   ");
    page->passwordField.setText ("pw");
    page->signInButton.triggerClick();
    flushMessageLoop();
    EXPECT_EQ (page->accountStatus.getText(), "Bitte E-Mail und Passwort eingeben.");
    EXPECT_EQ (colourOf (page->accountStatus), Palette::warning);
    EXPECT_TRUE (server.requests().empty());

    page->registerButton.triggerClick();
    flushMessageLoop();
    // Comparing whole arrays checks that exactly one URL was opened, the server base plus the
    // registration path.
    EXPECT_EQ (opened, juce::StringArray (juce::String (server.base() + "/registrieren")));
}

TEST_F (AccountPageTest, CodeThenSignedInWithAnUnconfirmedAddress)
{
    // The first attempt carries no code, so the server answers 401 with mfa_required; its message
    // is shown in the error colour and the code field appears.
    askForCode = true;
    signIn();
    EXPECT_EQ (page->accountStatus.getText(), "Bitte den Code eingeben.");
    EXPECT_EQ (colourOf (page->accountStatus), Palette::error);
    EXPECT_TRUE (page->codeField.isVisible());
    EXPECT_TRUE (page->codeCaption.isVisible());
    expectTidy ("with code");

    page->codeField.setText ("123456");
    page->passwordField.setText ("pw");
    // Return in the password field starts the second attempt, which carries the code and gets the
    // token answer.
    page->passwordField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));   // Return signs in too
    flushMessageLoop();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return accountManager->isSignedIn() && ! accountManager->isBusy(); }));
    flushMessageLoop();

    // After success both secrets are cleared while the address stays as typed, spaces included.
    EXPECT_TRUE (page->passwordField.isEmpty());
    EXPECT_TRUE (page->codeField.isEmpty());
    EXPECT_EQ (page->emailField.getText(), "  ina@example.com ");
    EXPECT_EQ (page->accountStatus.getText(),
               juce::String::fromUTF8 ("Angemeldet als ina@example.com\nBitte bestätige deine E-Mail-Adresse (Link in deinem Postfach)."));
    // An unconfirmed address leaves the status in the warning colour and offers to resend the
    // confirmation.
    EXPECT_EQ (colourOf (page->accountStatus), Palette::warning);
    EXPECT_TRUE (page->resendButton.isVisible());
    EXPECT_TRUE (page->signOutButton.isVisible());
    EXPECT_FALSE (page->emailField.isVisible());
    EXPECT_TRUE (page->cloudToggle.isEnabled());
    // The profile has cloud_sync false, so the switch is enabled but off.
    EXPECT_FALSE (page->cloudToggle.getToggleState());
    EXPECT_EQ (page->cloudStatus.getText(), "Ausgeschaltet. Einschalten, um Presets und Profile zu sichern.");
    expectTidy ("signed in");

    // Signing out is checked after one flush without waiting on the manager, and the form is back.
    page->signOutButton.triggerClick();
    flushMessageLoop();
    EXPECT_EQ (page->accountStatus.getText(), "Abgemeldet.");
    EXPECT_TRUE (page->emailField.isVisible());
}

TEST_F (AccountPageTest, ASignInAnswerWithoutTokensIsShownAsAFailure)
{
    // A 200 answer with a user but no tokens must not sign in.
    signInAnswer = R"({"user":{"email":"ina@example.com","email_verified":true,"cloud_sync":true}})";
    signIn();
    EXPECT_EQ (page->accountStatus.getText(), juce::String::fromUTF8 ("Ungültige Antwort des Servers."));
    EXPECT_EQ (colourOf (page->accountStatus), Palette::error);
    EXPECT_FALSE (accountManager->isSignedIn());
    EXPECT_TRUE (page->emailField.isVisible());
    EXPECT_FALSE (page->signOutButton.isVisible());
    EXPECT_FALSE (page->cloudToggle.isEnabled());
    EXPECT_EQ (page->passwordField.getText(), "pw");   // kept for another try, as after any failure
}

TEST_F (AccountPageTest, UpdateSectionPerState)
{
    // Each update state is set directly on the manager and read back right away, without running
    // the message loop: which buttons and bar show, whether checking is allowed, and the status
    // colour (info for available and ready, error for failed, plain text otherwise).
    struct Case { int state; bool download, install, progress, checkEnabled; juce::uint32 colour; };
    const Case cases[] = {
        { UpdateManager::idle, false, false, false, true, Palette::text },
        { UpdateManager::checking, false, false, false, false, Palette::text },
        { UpdateManager::available, true, false, false, true, Palette::info },
        { UpdateManager::downloading, false, false, true, false, Palette::text },
        { UpdateManager::ready, false, true, false, true, Palette::info },
        { UpdateManager::failed, false, false, false, true, Palette::error },
        { UpdateManager::upToDate, false, false, false, true, Palette::text },
    };
    for (const auto& c : cases)
    {
        // The status text carries the state number, so each case has its own text.
        updates->setState (c.state, "Text " + juce::String (c.state));
        EXPECT_EQ (page->downloadButton.isVisible(), c.download) << c.state;
        EXPECT_EQ (page->installButton.isVisible(), c.install) << c.state;
        EXPECT_EQ (page->progressBar.isVisible(), c.progress) << c.state;
        EXPECT_EQ (page->checkButton.isEnabled(), c.checkEnabled) << c.state;
        EXPECT_EQ (page->updateStatus.getText(), "Text " + juce::String (c.state));
        EXPECT_EQ (colourOf (page->updateStatus), c.colour) << c.state;
        // No release was fetched, so no notes are shown in any state.
        EXPECT_FALSE (page->releaseNotes.isVisible()) << "no notes held";
        expectTidy ("update state");
    }
}

TEST_F (AccountPageTest, ScreenshotsSignedOutAndSignedIn)
{
    // The signed-out shot is taken before any sign-in; verified then gives a confirmed profile
    // with cloud sync on.
    screenshot ("account-page-signed-out.png");
    verified = true;
    signIn();
    ASSERT_TRUE (accountManager->isSignedIn());
    EXPECT_EQ (page->accountStatus.getText(), "Angemeldet als ina@example.com");
    EXPECT_EQ (colourOf (page->accountStatus), Palette::text);
    EXPECT_FALSE (page->resendButton.isVisible());
    EXPECT_TRUE (page->cloudToggle.getToggleState());
    expectTidy ("signed in, confirmed");
    screenshot ("account-page-signed-in.png");
}

TEST_F (AccountPageTest, BrowserSignInShowsTheCodeAndCancels)
{
    // The start answer supplies the poll token and the code to show; the poll stays pending, so
    // the sign-in only ends by cancelling.
    server.server.Post ("/api/v1/auth/app-login/start", [] (const auto&, auto& res)
    {
        TestServer::reply (res, 200, R"({"poll_token":"p","user_code":"WXYZ-12"})");
    });
    server.server.Post ("/api/v1/auth/app-login/poll", [] (const auto&, auto& res)
    {
        TestServer::reply (res, 200, R"({"status":"pending"})");
    });
    accountManager->browserPollIntervalMs = 20;
    page->browserButton.triggerClick();
    flushMessageLoop();
    // While waiting, the form gives way to a cancel button.
    EXPECT_TRUE (page->cancelButton.isVisible());
    EXPECT_FALSE (page->emailField.isVisible());
    // The code arrives with the start answer, after the click, hence the wait.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return page->accountStatus.getText().contains ("WXYZ-12"); }));
    EXPECT_EQ (page->accountStatus.getText(),
               juce::String::fromUTF8 ("Bitte im Browser anmelden und bestätigen.  Code: WXYZ-12  – prüfe, dass im Browser derselbe Code steht."));
    EXPECT_EQ (colourOf (page->accountStatus), Palette::info);
    expectTidy ("browser sign-in");

    page->cancelButton.triggerClick();
    flushMessageLoop();
    EXPECT_EQ (page->accountStatus.getText(), "Abgebrochen.");
    EXPECT_TRUE (page->emailField.isVisible());
    // Waits for the manager to finish the cancelled job before the status is checked a second
    // time.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! accountManager->isBusy(); }));
    flushMessageLoop();
    EXPECT_EQ (page->accountStatus.getText(), "Abgebrochen.");   // the ended sign-in reports nothing
}

TEST_F (AccountPageTest, ARefusedCloudSwitchFlipsBack)
{
    // The server refuses the change with 403 and a message of its own.
    server.server.Patch ("/api/v1/me", [] (const auto&, auto& res)
    {
        TestServer::reply (res, 403, R"({"message":"Cloud-Sicherung ist in deinem Tarif nicht enthalten."})");
    });
    signIn();
    // Without verified the profile has cloud_sync false, so the click asks to switch it on.
    ASSERT_FALSE (page->cloudToggle.getToggleState());
    page->cloudToggle.triggerClick();
    flushMessageLoop();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! accountManager->isBusy(); }));
    flushMessageLoop();
    // The refused change returns the switch to off and shows the server's message in the error
    // colour.
    EXPECT_FALSE (page->cloudToggle.getToggleState());
    EXPECT_EQ (page->cloudStatus.getText(), "Cloud-Sicherung ist in deinem Tarif nicht enthalten.");
    EXPECT_EQ (colourOf (page->cloudStatus), Palette::error);
    EXPECT_EQ (server.requestsTo ("/api/v1/me").size(), 2u);   // the profile and one change
    // With the cloud off, syncing stays disabled.
    EXPECT_FALSE (page->syncButton.isEnabled());
}

// The window as a user meets it: sign in on the account page, synchronise, and see the
// offer of a signed update in the header.
TEST_F (AccountPageTest, SignInSyncAndSeeTheUpdateOfferInTheHeader)
{
    // A confirmed profile, so the cloud switch is on after sign-in.
    verified = true;
    FakeCloud fakeCloud (server.server);
    const Signer signer;
    // The manifest names version 1.1.0 with a digest of 64 'a' characters and size 10; the test
    // stops at the offer and downloads nothing.
    const std::string manifest = R"({"product":"TamsovoxPro","version":"1.1.0","channel":"stable","file":"TamsovoxPro-1.1.0.run","sha256":")"
                               + std::string (64, 'a') + R"(","size":10})";
    server.server.Get ("/api/v1/updates/check", [&] (const auto&, auto& res)
    {
        // The var wrapping each DynamicObject takes ownership of it.
        auto* release = new juce::DynamicObject();
        release->setProperty ("manifest", juce::String (manifest));
        // Each check answer is signed by the same Signer whose key the new update manager gets.
        release->setProperty ("signature", juce::String (signer.sign (manifest)));
        release->setProperty ("notes", "Schneller.");
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("update", true);
        answer->setProperty ("release", juce::var (release));
        TestServer::reply (res, 200, juce::JSON::toString (juce::var (answer), true).toStdString());
    });
    // The fixture's page was given the update manager, so it goes first; the new manager trusts
    // the signer's key instead of the fixture's.
    page.reset();
    updates.reset();
    UpdateManager::Environment environment;
    environment.updatesFolder = homeFolder().getChildFile ("updates");
    environment.publicKey = signer.key();
    updates = std::make_unique<UpdateManager> (*accountManager, environment);

    // The main window builds its own account page, reached through its page list.
    ui::MainComponent main (*state, accountManager.get(), cloud.get(), updates.get());
    main.showPage (ui::MainComponent::accountPageIndex);
    auto* shown = dynamic_cast<AccountPage*> (main.pages[ui::MainComponent::accountPageIndex]);
    ASSERT_NE (shown, nullptr);

    shown->emailField.setText ("ina@example.com");
    shown->passwordField.setText ("pw");
    shown->signInButton.triggerClick();
    flushMessageLoop();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return accountManager->isSignedIn() && ! accountManager->isBusy(); }));
    flushMessageLoop();
    EXPECT_EQ (shown->accountStatus.getText(), "Angemeldet als ina@example.com");
    ASSERT_TRUE (shown->syncButton.isEnabled());

    shown->syncButton.triggerClick();
    // Synchronising ends when the cloud status starts with the last-synchronised text, in the good
    // colour, and the fake store then holds the main settings.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shown->cloudStatus.getText().startsWith ("Zuletzt abgeglichen"); }));
    EXPECT_EQ (colourOf (shown->cloudStatus), Palette::good);
    EXPECT_TRUE (fakeCloud.has ("settings/main"));

    // The header offers no update before the check.
    EXPECT_FALSE (main.updateButton.isVisible());
    shown->checkButton.triggerClick();
    // Any state other than checking and idle ends the wait, so a failure shows in the next check
    // with its status text.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return updates->getState() != UpdateManager::checking
                                                   && updates->getState() != UpdateManager::idle; }));
    EXPECT_EQ (updates->getState(), UpdateManager::available) << updates->getStatusText();
    EXPECT_EQ (shown->updateStatus.getText(), juce::String::fromUTF8 ("Neue Version 1.1.0 verfügbar"));
    EXPECT_TRUE (shown->downloadButton.isVisible());
    EXPECT_TRUE (shown->releaseNotes.isVisible());
    // Ticks of the window's timer let the header show the offer.
    for (int i = 0; i < 10; ++i)
        main.timerCallback();
    EXPECT_TRUE (main.updateButton.isVisible());
    EXPECT_EQ (main.updateButton.getButtonText(), juce::String::fromUTF8 ("Update verfügbar"));
}

} // namespace
} // namespace tvp::test
