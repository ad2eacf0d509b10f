#pragma once

#include "app/PresetFiles.h"
#include "ui/DesktopAccess.h"
#include "ui/Page.h"
#include "ui/Section.h"

#include <functional>
#include <memory>

namespace tvp::ui
{

// The presets page: the preset list, loading, saving and sharing presets, and the
// rules that switch presets while chosen programs run.
class PresetsPage : public Page
{
public:
    // The rows of the preset list; the active preset's row is highlighted.
    class Model : public juce::ListBoxModel
    {
    public:
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
        void selectedRowsChanged (int lastRowSelected) override;

        juce::Array<Preset> presets;
        juce::String currentName;
        std::function<void (int row)> onSelect;        // -1 when nothing is selected
        std::function<void (int row)> onDoubleClick;
    };

    static constexpr int numRuleRows = 5;
    // What the code field takes: a code is a few kilobytes even with every setting
    // changed, and a text field of megabytes would stall the window for minutes.
    static constexpr int maxCodeChars = 16384;

    explicit PresetsPage (AppState& appState);
    ~PresetsPage() override;

    void tick() override;
    void refresh() override;
    int layoutContent (int width) override;

    // The preset list and the rule rows from the files and settings again.
    void reloadPresets();
    void updatePresetInfo();
    void saveAppRuleRows();
    void refreshAppRuleRows();

    // Handlers of the buttons, the dialogs and the menu.
    void loadClicked();
    void saveAsClicked();
    void saveDialogClosed (int result, const juce::String& name, const juce::String& description);
    void deleteClicked();
    void deleteConfirmed (int result, const Preset& preset);
    void importClicked();
    void importFileChosen (const juce::File& file);
    void exportClicked();
    void exportFileChosen (const juce::File& file, const Preset& preset);
    void openPresetFolderClicked();
    void shareClicked();
    void pasteCodeClicked();
    void pasteDialogClosed (int result, const juce::String& code);
    void autoSwitchToggled();
    void showRunningProgramsMenu (int row);
    void runningProgramChosen (int row, const juce::StringArray& names, int result);

    // The preset at the list's selected row; null without a valid selection.
    const Preset* selectedPreset() const;
    // The running programs offered for a rule (the platform's choice), in their order.
    static juce::StringArray programChoices (const juce::StringArray& names);

    std::unique_ptr<DesktopAccess> desktop = std::make_unique<DesktopAccess>();

    Model model;
    juce::ListBox presetList;
    Section presetsSection;
    juce::TextButton loadButton, saveAsButton, deleteButton, importButton, exportButton, openFolderButton, shareButton,
        pasteCodeButton;
    juce::Label infoLabel, activeLabel;
    Section rulesSection;
    juce::ToggleButton autoSwitchToggle;
    juce::OwnedArray<juce::ToggleButton> ruleEnabledToggles;
    juce::OwnedArray<juce::ComboBox> ruleProgramBoxes;
    juce::OwnedArray<juce::ComboBox> rulePresetBoxes;
    juce::OwnedArray<juce::TextButton> ruleRunningButtons;
    juce::Label autoSwitchStatusLabel;
    juce::String lastStatusText;
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    JUCE_DECLARE_NON_COPYABLE (PresetsPage)
};

} // namespace tvp::ui
