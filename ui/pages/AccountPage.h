#pragma once

#include "online/AccountManager.h"
#include "online/CloudSync.h"
#include "online/UpdateManager.h"
#include "ui/Page.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// The page "Konto": sign-in (password with an optional one-time code, or in the
// browser), sign-out and the service's web pages; cloud backup on or off and a sync on
// request; update check, download and installation. It keeps only the state of its
// forms; everything else is read from the three services by updatePanels, which runs
// on every notification of the account and the update manager.
class AccountPage : public Page,
                    public account::AccountManager::Listener,
                    public account::UpdateManager::Listener
{
public:
    AccountPage (AppState& state, account::AccountManager* account, account::CloudSync* cloud,
                 account::UpdateManager* updates);
    ~AccountPage() override;

    void updatePanels();
    void accountChanged() override        { updatePanels(); }
    void updateStateChanged() override    { updatePanels(); }
    void tick() override;
    int layoutContent (int width) override;

    // The outcome of an account action in the action result line, held for 5 s.
    void showActionResult (const account::HttpResponse& response, const juce::String& successText);
    void confirmInstallUpdate();

    void signInClicked();
    void browserLoginClicked();
    void browserLoginFinished (const account::HttpResponse& response);

    account::AccountManager* const account;
    account::CloudSync* const cloud;
    account::UpdateManager* const updates;

    Section accountSection, cloudSection, updatesSection;

    juce::TextEditor emailField, passwordField, codeField, releaseNotes;
    juce::Label emailCaption, passwordCaption, codeCaption;
    juce::Label accountStatus, cloudStatus, updateStatus, versionLine, actionResult;

    juce::TextButton signInButton, browserButton, registerButton, forgotButton, signOutButton,
                     webAccountButton, resendButton, cancelButton;
    juce::ToggleButton cloudToggle;
    juce::TextButton syncButton, checkButton, downloadButton, installButton;

    double downloadProgress = 0.0;
    juce::ProgressBar progressBar { downloadProgress };
    bool secondFactorRequired = false;
    bool browserSignInPending = false;
    juce::int64 resultHoldUntilMs = 0;
    // A message of the cloud switch or a sync is held as long, so that the account
    // notification that follows its answer does not replace it at once.
    juce::int64 cloudHoldUntilMs = 0;

private:
    static void setLine (juce::Label& label, const juce::String& text, juce::uint32 colour);
    void showCloudResult (const juce::String& text, juce::uint32 colour);
    int layoutAccount (int width);
    int layoutCloud (int width);
    int layoutUpdates (int width);

    JUCE_DECLARE_NON_COPYABLE (AccountPage)
};

} // namespace tvp::ui
