#pragma once

#include "app/AppState.h"
#include "desktop/SizeLimitsKeeper.h"
#include "ui/MainComponent.h"   // its content, and the online services it is given

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp
{

// The program's one window; its content is the main component. It is built hidden;
// the close button closes it to the tray (or, where the desktop has no tray, minimises
// it) while "closeToTray" is on, else it quits the program.
class MainWindow : public juce::DocumentWindow
{
public:
    // The online services are only passed on to the main component (null while there
    // are none).
    MainWindow (AppState& state, account::AccountManager* accountManager, account::CloudSync* cloudSync,
                account::UpdateManager* updateManager);
    ~MainWindow() override;   // stores "windowState"

    // Stores "windowState" (its place on screen) in the settings.
    void storePlace();

    void closeButtonPressed() override;

    // The window's place as the framework writes it while the window is on screen;
    // hidden or minimised, the last place it had on screen (or the one it was restored
    // to), since the framework's own text is stale for a window that was never shown.
    juce::String windowStateToStore();

    AppState* state;

protected:
    void moved() override;
    void resized() override;
    void visibilityChanged() override;

private:
    void rememberPlaceIfShowing();

    juce::String lastPlace;   // empty: nothing known worth storing
    std::unique_ptr<SizeLimitsKeeper> sizeLimits;

    JUCE_DECLARE_NON_COPYABLE (MainWindow)
};

} // namespace tvp
