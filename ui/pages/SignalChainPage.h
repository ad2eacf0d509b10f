#pragma once

#include "ui/Page.h"

#include <functional>
#include <memory>

namespace tvp::ui
{

// "Signalweg": the voice path as thirteen blocks, the twelve stages in the order the
// chain runs them and the virtual microphone last. Each block shows whether its stage
// runs, a short summary and, for stages that lower the level, the current reduction;
// a click switches the stage on or off.
class SignalChainPage : public Page
{
public:
    static constexpr int numBlocks = 13;
    static constexpr int outputBlock = 10;
    static constexpr int cableBlock = 12;

    class Block : public juce::Component
    {
    public:
        explicit Block (const juce::String& title);

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        const juce::String title;
        juce::String summary;
        bool active = true;
        float reductionDb = 0.0f;
        std::function<void()> onClick;
        // drawn in place of the summary while the block is off
        juce::String inactiveText { "umgangen (Bypass)" };

    private:
        JUCE_DECLARE_NON_COPYABLE (Block)
    };

    explicit SignalChainPage (AppState& appState);

    void tick() override;
    int layoutContent (int width) override;

    void blockClicked (int index);
    // Stores and repaints only when something shows differently (reductions within
    // 0.1 dB count as the same).
    void setBlock (int index, bool active, const juce::String& summary, float reductionDb);

    juce::OwnedArray<Block> blocks;
    std::unique_ptr<juce::Label> hint;

private:
    JUCE_DECLARE_NON_COPYABLE (SignalChainPage)
};

// The block titles in chain order.
juce::String signalBlockTitle (int index);

// Whether block `index` runs with these (effective) parameters; the cable block is
// decided by the engine and is false here.
bool signalBlockActive (const ChainParams& effective, int index);

// Switches the stage of block `index` in the stored parameters so that the stage the
// engine runs (the stored ones with their macros applied) flips. A macro that would
// hold the noise suppression in its old state is brought back to neutral. Blocks that
// have no switch ("Ausgang", the virtual microphone) change nothing.
void toggleBypass (ChainParams& stored, int index);

} // namespace tvp::ui
