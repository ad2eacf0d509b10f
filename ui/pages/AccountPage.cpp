/*
 * Builds the account page's three cards and wires their controls to the account, cloud and update
 * services. The services answer through callbacks, and each callback writes a status line and lays
 * the page out again. updatePanels is the one place that derives visibility, enabled states and
 * default texts from the services. The layout functions then stack only the visible controls with
 * Rows and return each card's height to layoutContent. Two timestamps hold a fresh result in the
 * action line and the cloud line for 5 s, and a delayed updatePanels call clears or replaces it
 * afterwards.
 */
#include "ui/pages/AccountPage.h"

#include "app/Version.h"
#include "ui/StudioLookAndFeel.h"

namespace tvp::ui
{

namespace
{
    // A juce::String made from a plain char pointer expects ASCII, so every literal here that has
    // umlauts, dashes or ellipses goes through fromUTF8.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Rows of controls inside a card: each row its height, 8 px below it; controls from
    // the left with 10 px between them, none wider than what is left.
    struct Rows
    {
        // Width the controls may use. Since x starts at 16, no control reaches past 16 + width,
        // which leaves a 16 px margin on each side of a card that is width + 32 wide.
        int width;     // content width
        int y = 78;    // below title and description

        // Lays out one row and moves y below it. With width 300 and controls of 140 and 320, the
        // first gets x 16 and width 140. The next starts at 166 and is cut to 16 + 300 - 166 =
        // 150. Any further control gets width 0 at x 326 rather than a negative width.
        void row (int height, std::initializer_list<std::pair<juce::Component*, int>> controls, int gap = 10)
        {
            int x = 16;
            for (const auto& [component, nominal] : controls)
            {
                const int w = std::max (0, std::min (nominal, 16 + width - x));
                component->setBounds (x, y, w, height);
                x += w + gap;
            }
            // The 8 px added here is the space below the row; height() takes it back off for the
            // last row.
            y += height + 8;
        }
        // The card's height: the last row's bottom and 12 px.
        int height() const { return y - 8 + 12; }
    };

    // Gives every text field on the page the same font, palette colours and inner padding; the
    // placeholder is drawn in the muted colour while the field is empty.
    void styleEditor (juce::TextEditor& editor, const juce::String& placeholder)
    {
        editor.setFont (makeFont (15.0f, false));
        editor.setTextToShowWhenEmpty (placeholder, juce::Colour (Palette::muted));
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (Palette::widget));
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (Palette::outline));
        editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (Palette::accent));
        editor.setColour (juce::TextEditor::textColourId, juce::Colour (Palette::text));
        editor.setIndents (10, 8);
    }

    void styleLabel (juce::Label& label, float size, juce::uint32 colour)
    {
        label.setFont (makeFont (size, false));
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
        label.setJustificationType (juce::Justification::topLeft);
        // A minimum scale of 1 stops the label from squeezing long text horizontally to fit its
        // width.
        label.setMinimumHorizontalScale (1.0f);
    }
}

// The three service pointers are stored without a check and dereferenced throughout, the
// constructor and destructor included, so they must be non-null and outlive the page.
AccountPage::AccountPage (AppState& state, account::AccountManager* accountManager, account::CloudSync* cloudSync,
                          account::UpdateManager* updateManager)
    : Page (state),
      account (accountManager),
      cloud (cloudSync),
      updates (updateManager),
      accountSection ("Konto", "Dein Passwort wird nie auf diesem PC gespeichert.", false),
      // The data is encrypted on its way to the service, not by this program: say only that.
      cloudSection ("Cloud-Sicherung",
                    utf8 ("Sichert Einstellungen, Presets und Mikrofonprofile in deinem Konto (verschlüsselt übertragen) "
                          "und gleicht sie zwischen deinen PCs ab. Aufnahmen und Mikrofonsignal werden nie hochgeladen."),
                    false),
      updatesSection ("Updates",
                      utf8 ("Updates werden vor der Installation auf Echtheit (digitale Signatur) und Unversehrtheit geprüft."),
                      false),
      signInButton ("Anmelden"),
      browserButton (utf8 ("Im Browser anmelden (Google, Discord …)")),
      registerButton ("Konto erstellen"),
      forgotButton ("Passwort vergessen"),
      signOutButton ("Abmelden"),
      webAccountButton (utf8 ("Konto im Browser öffnen")),
      resendButton (utf8 ("Bestätigungs-E-Mail erneut senden")),
      cancelButton ("Abbrechen"),
      cloudToggle ("Cloud-Sicherung einschalten"),
      syncButton ("Jetzt abgleichen"),
      checkButton ("Nach Updates suchen"),
      downloadButton ("Update herunterladen"),
      installButton (utf8 ("Installieren & neu starten"))
{
    // The cards go into content, and every other control becomes a child of one card, so the
    // bounds Rows sets are relative to that card's top left.
    for (auto* section : { &accountSection, &cloudSection, &updatesSection })
        content.addAndMakeVisible (section);

    styleEditor (emailField, "E-Mail-Adresse");
    styleEditor (passwordField, "Passwort");
    styleEditor (codeField, "6-stelliger Code aus der Authenticator-App");
    passwordField.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    // The release notes reuse the field styling without a placeholder. They form a read-only,
    // word-wrapping box with scrollbars, because notes can be longer than the 130 px row they get.
    styleEditor (releaseNotes, {});
    releaseNotes.setMultiLine (true, true);
    releaseNotes.setReadOnly (true);
    releaseNotes.setScrollbarsShown (true);

    emailCaption.setText ("E-Mail", juce::dontSendNotification);
    passwordCaption.setText ("Passwort", juce::dontSendNotification);
    codeCaption.setText (utf8 ("Bestätigungscode (2FA)"), juce::dontSendNotification);
    versionLine.setText ("Installierte Version: " + juce::String (programVersion()), juce::dontSendNotification);
    // Captions and secondary lines share the dim 13.5 px style. The status and result lines start
    // in the main text colour, which setLine replaces for each message.
    for (auto* label : { &emailCaption, &passwordCaption, &codeCaption, &versionLine, &cloudStatus })
        styleLabel (*label, 13.5f, Palette::textDim);
    for (auto* label : { &accountStatus, &updateStatus, &actionResult })
        styleLabel (*label, 14.0f, Palette::text);

    progressBar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (Palette::accent));
    progressBar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (Palette::widget));

    for (auto* c : std::initializer_list<juce::Component*> {
             &emailField, &passwordField, &codeField, &emailCaption, &passwordCaption, &codeCaption, &accountStatus,
             &signInButton, &browserButton, &registerButton, &forgotButton, &signOutButton, &webAccountButton,
             &resendButton, &cancelButton, &actionResult })
        accountSection.addAndMakeVisible (c);
    for (auto* c : std::initializer_list<juce::Component*> { &cloudToggle, &syncButton, &cloudStatus })
        cloudSection.addAndMakeVisible (c);
    for (auto* c : std::initializer_list<juce::Component*> { &updateStatus, &versionLine, &releaseNotes, &progressBar,
                                                             &checkButton, &downloadButton, &installButton })
        updatesSection.addAndMakeVisible (c);

    // Only the email is prefilled from the account manager.
    emailField.setText (account->getEmail(), juce::dontSendNotification);
    // Return in the password or code field clicks sign-in, so it goes through the same empty-field
    // check as a click.
    passwordField.onReturnKey = [this] { signInButton.triggerClick(); };
    codeField.onReturnKey = [this] { signInButton.triggerClick(); };

    signInButton.onClick = [this] { signInClicked(); };
    browserButton.onClick = [this] { browserLoginClicked(); };
    registerButton.onClick = [this] { account->openWebPage ("/registrieren"); };
    forgotButton.onClick = [this] { account->openWebPage ("/passwort-vergessen"); };
    webAccountButton.onClick = [this] { account->openWebPage ("/konto"); };
    // Sign-out writes its own message and relays out at once.
    signOutButton.onClick = [this]
    {
        account->logout();
        setLine (accountStatus, "Abgemeldet.", Palette::textDim);
        resized();
    };
    // The answer to the resend request goes to the action result line, which is visible only while
    // signed in.
    resendButton.onClick = [this]
    {
        account->resendVerificationEmail ([this] (const account::HttpResponse& answer)
        {
            showActionResult (answer, utf8 ("Bestätigungs-E-Mail gesendet – bitte schau in dein Postfach."));
        });
    };
    // Clearing the pending flag before updatePanels brings the sign-in form back and hides the
    // cancel button.
    cancelButton.onClick = [this]
    {
        account->cancelBrowserLogin();
        browserSignInPending = false;
        setLine (accountStatus, "Abgebrochen.", Palette::textDim);
        updatePanels();
    };
    // The toggle has already flipped when onClick runs, so its state is the wish sent to the
    // service.
    cloudToggle.onClick = [this]
    {
        const bool on = cloudToggle.getToggleState();
        account->setCloudSyncEnabled (on, [this, on] (const account::HttpResponse& answer)
        {
            if (! answer.ok())
            {
                // On failure the toggle returns to its previous state. dontSendNotification keeps
                // the revert from counting as another click that would send a second request.
                cloudToggle.setToggleState (! on, juce::dontSendNotification);
                showCloudResult (answer.errorMessage(), Palette::error);
            }
            else if (on)
            {
                showCloudResult ("Cloud-Sicherung eingeschaltet.", Palette::good);
                // A first sync starts right after the switch turns on. Its text replaces the
                // confirmation in the cloud line and renews the hold.
                cloud->syncNow ([this] (const juce::String& text) { showCloudResult (text, Palette::textDim); });
            }
            else
            {
                showCloudResult (utf8 ("Cloud-Sicherung ausgeschaltet. Bereits gesicherte Daten kannst du in deinem "
                                       "Konto auf der Website löschen."), Palette::good);
            }
            resized();
        });
    };
    syncButton.onClick = [this]
    {
        // The line shows the sync as running before the request goes out.
        setLine (cloudStatus, utf8 ("Abgleich läuft …"), Palette::textDim);
        cloud->syncNow ([this] (const juce::String& text)
        {
            // A result text containing "fehl" is shown in the error colour, any other text in the
            // good colour.
            showCloudResult (text, text.contains ("fehl") ? Palette::error : Palette::good);
            syncButton.setEnabled (cloud->isEnabled() && ! cloud->isBusy());
        });
        // The button is disabled right away if the service reports itself busy; the callback above
        // re-evaluates the same test once the answer arrives.
        syncButton.setEnabled (cloud->isEnabled() && ! cloud->isBusy());
    };
    checkButton.onClick = [this] { updates->checkForUpdates (true); };
    downloadButton.onClick = [this] { updates->downloadUpdate(); };
    installButton.onClick = [this] { confirmInstallUpdate(); };

    // Listeners are registered only after every control and callback is set up. updatePanels then
    // sets the first visibility, enabled states and texts.
    account->addListener (this);
    updates->addListener (this);
    updatePanels();
}

// Removing both listeners keeps the managers from calling into a destroyed page.
AccountPage::~AccountPage()
{
    account->removeListener (this);
    updates->removeListener (this);
}

void AccountPage::setLine (juce::Label& label, const juce::String& text, juce::uint32 colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
}

// Reads every state from the services on each call, so it can run after any notification in any
// order. Visibility is set first and resized runs last, because the layout functions test
// isVisible to decide which rows exist.
void AccountPage::updatePanels()
{
    const bool signedIn = account->isSignedIn();
    const auto user = account->getUser();
    const bool verified = (bool) user.getProperty ("email_verified", false);
    const bool pending = browserSignInPending;
    const int state = updates->getState();

    // Account.
    for (auto* c : std::initializer_list<juce::Component*> { &emailField, &passwordField, &emailCaption, &passwordCaption,
                                                             &signInButton, &browserButton, &registerButton, &forgotButton })
        c->setVisible (! signedIn && ! pending);
    // The code field appears only after a sign-in answer asked for a second factor. It stays until
    // a successful sign-in clears secondFactorRequired.
    codeField.setVisible (! signedIn && secondFactorRequired && ! pending);
    codeCaption.setVisible (codeField.isVisible());
    cancelButton.setVisible (pending);
    signOutButton.setVisible (signedIn);
    webAccountButton.setVisible (signedIn);
    resendButton.setVisible (signedIn && ! verified);
    actionResult.setVisible (signedIn);
    // Only the signed-in line is rebuilt here. While signed out or pending, accountStatus keeps
    // the last message an action wrote, such as the sign-out or cancel text.
    if (signedIn && ! pending)
    {
        auto line = "Angemeldet als " + account->getEmail();
        if (! verified)
            line << "\n" << utf8 ("Bitte bestätige deine E-Mail-Adresse (Link in deinem Postfach).");
        setLine (accountStatus, line, verified ? Palette::text : Palette::warning);
    }
    // The action result is emptied only once its 5 s hold has passed; showActionResult schedules
    // the later call that does this.
    if (juce::Time::currentTimeMillis() >= resultHoldUntilMs)
        actionResult.setText ({}, juce::dontSendNotification);

    // Cloud backup.
    const bool cloudOn = cloud->isEnabled();
    cloudToggle.setEnabled (signedIn);
    // The switch follows the account's "cloud_sync" property, while the sync button follows the
    // cloud service's own isEnabled, so the two come from different sources.
    cloudToggle.setToggleState (signedIn && (bool) user.getProperty ("cloud_sync", false), juce::dontSendNotification);
    syncButton.setEnabled (cloudOn && ! cloud->isBusy());
    // A fresh result of the switch or a sync stays until its hold has ended.
    if (juce::Time::currentTimeMillis() >= cloudHoldUntilMs)
    {
        if (! signedIn)
            setLine (cloudStatus, utf8 ("Nach der Anmeldung verfügbar."), Palette::textDim);
        else if (! cloudOn)
            setLine (cloudStatus, "Ausgeschaltet. Einschalten, um Presets und Profile zu sichern.", Palette::textDim);
        else if (cloud->getStatusText().isNotEmpty())
            setLine (cloudStatus, cloud->getStatusText(), Palette::textDim);
    }

    // Updates.
    using UM = account::UpdateManager;
    // Download is offered when an update is available. After a failure it is offered again as long
    // as a manifest version is known, so a failed download can be retried.
    downloadButton.setVisible (state == UM::available || (state == UM::failed && ! updates->getManifest().version.empty()));
    installButton.setVisible (state == UM::ready);
    progressBar.setVisible (state == UM::downloading);
    downloadProgress = updates->getProgress();
    releaseNotes.setText (updates->getNotes(), juce::dontSendNotification);
    // The notes text is always refreshed, but the box is shown only when the notes are not empty
    // and an update is available, downloading or ready.
    releaseNotes.setVisible (updates->getNotes().isNotEmpty()
                             && (state == UM::available || state == UM::downloading || state == UM::ready));
    // A new check is blocked while a check or a download is running.
    checkButton.setEnabled (state != UM::checking && state != UM::downloading);
    // When the manager has no status text, the line shows the automatic check interval instead.
    const auto status = updates->getStatusText().isNotEmpty() ? updates->getStatusText()
                                                                : utf8 ("Automatische Prüfung alle 6 Stunden.");
    // A failure uses the error colour. An available or ready update uses the warning colour when
    // critical and the info colour otherwise. Every other state uses the plain text colour.
    auto colour = Palette::text;
    if (state == UM::failed)
        colour = Palette::error;
    else if (state == UM::available || state == UM::ready)
        colour = updates->isCritical() ? Palette::warning : Palette::info;
    setLine (updateStatus, status, colour);

    resized();
}

// The progress bar reads downloadProgress by reference, so copying the manager's value on each
// tick is enough to move the bar; in other states updatePanels sets the value.
void AccountPage::tick()
{
    if (updates->getState() == account::UpdateManager::downloading)
        downloadProgress = updates->getProgress();
}

// ---- actions --------------------------------------------------------------------------

void AccountPage::signInClicked()
{
    // The email is trimmed for the check but the password is not, so a password made only of
    // spaces counts as entered.
    if (emailField.getText().trim().isEmpty() || passwordField.getText().isEmpty())
    {
        setLine (accountStatus, "Bitte E-Mail und Passwort eingeben.", Palette::warning);
        resized();
        return;
    }
    setLine (accountStatus, utf8 ("Anmeldung läuft …"), Palette::textDim);
    // The second-factor code is sent only while its field is shown; otherwise an empty string goes
    // along.
    account->login (emailField.getText(), passwordField.getText(), codeField.isVisible() ? codeField.getText() : juce::String(),
                    [this] (const account::HttpResponse& answer)
                    {
                        if (answer.ok())
                        {
                            // On success the password and code are cleared from their fields and
                            // the second factor is no longer requested.
                            passwordField.clear();
                            codeField.clear();
                            secondFactorRequired = false;
                            setLine (accountStatus, "Angemeldet.", Palette::good);
                        }
                        else
                        {
                            // Both a missing and a wrong code keep the code field requested; any
                            // other error leaves the flag as it was.
                            const auto code = answer.errorCode();
                            if (code == "mfa_required" || code == "mfa_invalid")
                                secondFactorRequired = true;
                            setLine (accountStatus, answer.errorMessage(), Palette::error);
                        }
                        resized();
                    });
    // Relays out right away for the running message; the callback relays out again when the answer
    // comes.
    resized();
}

void AccountPage::browserLoginClicked()
{
    // The flag is set before the browser flow starts, so updatePanels below hides the form and
    // shows the cancel button.
    browserSignInPending = true;
    setLine (accountStatus, utf8 ("Browser wird geöffnet …"), Palette::textDim);
    account->startBrowserLogin (
        [this] (const juce::String& code)
        {
            // The first callback delivers a code for the user to compare with the one in the
            // browser. The status row is 60 px tall while pending, which gives this longer line
            // room.
            setLine (accountStatus, utf8 ("Bitte im Browser anmelden und bestätigen.  Code: ") + code
                                        + utf8 ("  – prüfe, dass im Browser derselbe Code steht."),
                     Palette::info);
            resized();
        },
        [this] (const account::HttpResponse& answer) { browserLoginFinished (answer); });
    updatePanels();
}

void AccountPage::browserLoginFinished (const account::HttpResponse& answer)
{
    // Ends the pending state in both outcomes. Only resized runs here, so the visibility of the
    // form waits for the next updatePanels.
    browserSignInPending = false;
    if (answer.ok())
        setLine (accountStatus, "Angemeldet.", Palette::good);
    else
        setLine (accountStatus, answer.errorMessage(), Palette::error);
    resized();
}

// Writes the cloud line and holds it for 5 s. The refresh comes 200 ms after the hold ends, so its
// time check sees the hold as over and may replace the line. The SafePointer skips the refresh if
// the page is gone by then.
void AccountPage::showCloudResult (const juce::String& text, juce::uint32 colour)
{
    setLine (cloudStatus, text, colour);
    cloudHoldUntilMs = juce::Time::currentTimeMillis() + 5000;
    juce::Timer::callAfterDelay (5200, [page = juce::Component::SafePointer<AccountPage> (this)]
    {
        if (page != nullptr)
            page->updatePanels();
    });
}

// An error is always shown; a success is shown only when it has a text. The hold starts only when
// something was written, but the refresh is scheduled either way. That refresh clears the line
// once whichever hold is current has passed.
void AccountPage::showActionResult (const account::HttpResponse& response, const juce::String& successText)
{
    bool shown = false;
    if (! response.ok())
    {
        setLine (actionResult, response.errorMessage(), Palette::error);
        shown = true;
    }
    else if (successText.isNotEmpty())
    {
        setLine (actionResult, successText, Palette::good);
        shown = true;
    }
    if (shown)
        resultHoldUntilMs = juce::Time::currentTimeMillis() + 5000;

    juce::Timer::callAfterDelay (5200, [page = juce::Component::SafePointer<AccountPage> (this)]
    {
        if (page != nullptr)
            page->updatePanels();
    });
    resized();
}

void AccountPage::confirmInstallUpdate()
{
    // Asks before installing, because the text warns that the program quits and restarts; nothing
    // happens until the user answers.
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Update installieren?")
                       .withMessage (utf8 ("Tamsovox Pro wird beendet (das virtuelle Mikrofon ist kurz stumm), aktualisiert "
                                           "und startet danach automatisch neu. Deine Einstellungen bleiben erhalten."))
                       .withButton ("Jetzt installieren")
                       .withButton (utf8 ("Später"));
    juce::AlertWindow::showAsync (options, [page = juce::Component::SafePointer<AccountPage> (this)] (int result)
    {
        // Only result 1 leads to installation; any other answer does nothing. The page may have
        // been destroyed while the box was open.
        if (page == nullptr || result != 1)
            return;
        // An error text from installUpdate goes straight into the update line; on success nothing
        // is written here.
        const auto error = page->updates->installUpdate();
        if (error.isNotEmpty())
            setLine (page->updateStatus, error, Palette::error);
    });
}

// ---- layout ---------------------------------------------------------------------------

int AccountPage::layoutAccount (int width)
{
    // The inner width leaves 16 px on each side of the card; text fields are at most 420 px wide.
    Rows rows { std::max (0, width - 32) };
    const int w = rows.width;
    const int fieldWidth = std::min (420, w);
    // Branches on the same service state and pending flag that updatePanels used for visibility,
    // so hidden controls get no row.
    if (! account->isSignedIn() && ! browserSignInPending)
    {
        rows.row (18, { { &emailCaption, fieldWidth } });
        rows.row (34, { { &emailField, fieldWidth } });
        rows.row (18, { { &passwordCaption, fieldWidth } });
        rows.row (34, { { &passwordField, fieldWidth } });
        // The code rows follow the field's visibility, which updatePanels sets just before it lays
        // out.
        if (codeField.isVisible())
        {
            rows.row (18, { { &codeCaption, fieldWidth } });
            rows.row (34, { { &codeField, fieldWidth } });
        }
        // The buttons keep their nominal widths until the card gets narrow; then Rows trims the
        // last ones, down to zero width.
        rows.row (34, { { &signInButton, 140 }, { &browserButton, 320 } });
        rows.row (30, { { &registerButton, 160 }, { &forgotButton, 180 } });
        rows.row (44, { { &accountStatus, w } });
    }
    else
    {
        // While pending, the status row must hold the two-part message that shows the code.
        rows.row (browserSignInPending ? 60 : 44, { { &accountStatus, w } });
        if (browserSignInPending)
            rows.row (32, { { &cancelButton, 140 } });
        else
        {
            rows.row (32, { { &signOutButton, 120 }, { &webAccountButton, 220 }, { &resendButton, 300 } });
            rows.row (22, { { &actionResult, w } });
        }
    }
    return rows.height();
}

int AccountPage::layoutCloud (int width)
{
    Rows rows { std::max (0, width - 32) };
    // Gap 0 places the sync button directly after the toggle's 320 px.
    rows.row (30, { { &cloudToggle, 320 }, { &syncButton, 180 } }, 0);
    rows.row (40, { { &cloudStatus, rows.width } });
    return rows.height();
}

int AccountPage::layoutUpdates (int width)
{
    Rows rows { std::max (0, width - 32) };
    const int w = rows.width;
    rows.row (18, { { &versionLine, w } });
    rows.row (22, { { &updateStatus, w } });
    // Rows are added only for visible controls: the progress bar while downloading, download or
    // install next to check, and the notes when updatePanels showed them.
    if (progressBar.isVisible())
        rows.row (18, { { &progressBar, std::min (420, w) } });
    if (downloadButton.isVisible())
        rows.row (32, { { &checkButton, 190 }, { &downloadButton, 200 } });
    else if (installButton.isVisible())
        rows.row (32, { { &checkButton, 190 }, { &installButton, 230 } });
    else
        rows.row (32, { { &checkButton, 190 } });
    if (releaseNotes.isVisible())
        rows.row (130, { { &releaseNotes, w } });
    return rows.height();
}

// Stacks the three cards 16 px apart inside a 20 px margin. Each card's height comes from its own
// layout function, which also positions the controls inside it. The card bottom plus 26 px is
// returned as the content height.
int AccountPage::layoutContent (int width)
{
    const int sectionWidth = std::max (0, width - 40);
    int y = 20;
    const auto place = [&] (Section& section, int height)
    {
        section.setBounds (20, y, sectionWidth, height);
        y += height + 16;
    };
    place (accountSection, layoutAccount (sectionWidth));
    place (cloudSection, layoutCloud (sectionWidth));
    place (updatesSection, layoutUpdates (sectionWidth));
    return updatesSection.getBottom() + 26;
}

} // namespace tvp::ui
