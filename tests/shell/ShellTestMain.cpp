// The main of the user-interface tests (shell and editor panel): JUCE's message manager lives on
// this thread for the whole run, so components can be made and the message loop pumped as in the
// program.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // JUCE sets up X11 as it does for the program (thread support, its error handlers) only for a
    // standalone application, which it recognises by this function; it is never called here.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
