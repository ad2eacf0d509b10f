#pragma once

#include "ui/Page.h"

#include <functional>

namespace tvp::ui
{

// The recording and comparison page: takes of the raw and the processed voice, A/B
// listening, editing and export.
class RecordingPage : public Page
{
public:
    // The take list: the processed files of the recordings folder, newest first.
    class ListModel : public juce::ListBoxModel
    {
    public:
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

        juce::Array<juce::File> takes;
        std::function<void (int row)> onSelect;   // -1 when nothing is selected
    };

    // Last-modification time in ms since 1970; 0 when the file's attributes cannot be read.
    using TimeOfFile = std::function<juce::int64 (const juce::File&)>;
    static juce::int64 modificationTime (const juce::File& file);

    // Whether `a` was modified strictly later than `b`.
    static bool newerTakeFirst (const juce::File& a, const juce::File& b);

    // Newest first, a file without a readable time last. Each file's time is read once
    // before sorting: a take written to during the sort must not change the order the
    // sort is working with.
    static void sortNewestFirst (juce::Array<juce::File>& takes, const TimeOfFile& timeOf = modificationTime);
};

} // namespace tvp::ui
