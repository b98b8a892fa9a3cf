#pragma once

#include "TorvexVersion.h"

// Every text the editor shows, in one place, so tests compare the exact words. The window, the
// companion and the web page all take their words from here.
namespace TorvexTexts
{

inline constexpr const char* AppName = "Torvex MIDI 5";
inline constexpr const char* AppVersion = TORVEX_VERSION;
// The command on the PATH, as the command line's messages name the program.
inline constexpr const char* CommandName = "torvex-midi5";
// On standard error when a second start hands its command line to the window already open.
inline constexpr const char* HandedOver =
    "Torvex MIDI 5 is already running: its window takes this start's files and comes to the front.";
inline constexpr const char* PortSelectorName = "MIDI Output Device";
// The port selector's visible label where one is shown (the web page).
inline constexpr const char* PortTitle = "MIDI Output Port";

inline constexpr const char* PortTooltip = "select the MIDI port to which your device is connected";
inline constexpr const char* OpenText = "file OPEN";
inline constexpr const char* OpenTooltip = "load setting from file";
inline constexpr const char* SaveText = "file SAVE";
inline constexpr const char* SaveTooltip = "save setting to file";
inline constexpr const char* SendText = "SEND";
inline constexpr const char* SendTooltip = "send the settings to the device";
// The SEND button's tooltip while it cannot be used, saying why.
inline constexpr const char* SendTooltipNoPort =
    "send the settings to the device (choose the MIDI port of your device first)";
inline constexpr const char* SendTooltipWaiting =
    "send the settings to the device (waiting for the device to store the last settings sent)";
inline constexpr const char* WaitingText = "(waiting for device)";

inline constexpr const char* NotApplicable = "[not applicable]";
inline constexpr const char* NotAvailable = "[n/a]";
inline constexpr const char* BaseSettingLabel = "Base Setting:";
inline constexpr const char* DurationLabel = "Duration (sec):";
inline constexpr const char* StepLabelFormat = "Step %d:";
inline constexpr const char* MidiChannelLabel = "Whammy MIDI Base Channel:";
inline constexpr const char* OutputTypeLabel = "Output Type:";
inline constexpr const char* FooterTitle = "Torvex MIDI 5 - Programming Utility - v" TORVEX_VERSION;
inline constexpr const char* LinkText = "User guide";
inline constexpr const char* UserGuideFile = "user-guide.html";
// What a screen reader says of the user-guide link besides its name (its tooltip is the path).
inline constexpr const char* UserGuideLinkDescription = "Opens the user guide in the web browser";
inline constexpr const char* Copyright = "(c) 2026 Torvex editor team";

inline constexpr const char* SaveQuestion = "You have made changes to the settings.\nDo you want to save them?";
inline constexpr const char* OpenTitle = "Open a Torvex MIDI 5 File";
inline constexpr const char* OpenPrompt = "Choose a file:";
inline constexpr const char* SaveTitle = "Save a Torvex MIDI 5 File";
inline constexpr const char* SavePrompt = "Select a file to overwrite, or type in a new file name:";
inline constexpr const char* FilePattern = "*.syx";
inline constexpr const char* FileTypeName = "Torvex Settings File";
inline constexpr const char* FileExtension = ".syx";
inline constexpr const char* ErrorLoading = "Error loading file '%s':\n%s";
inline constexpr const char* ErrorSaving = "Error saving file '%s':\n%s";
inline constexpr const char* ErrorFolder = "Error: cannot load a folder.";
inline constexpr const char* DocumentsSubfolder = "Torvex MIDI 5";
inline constexpr const char* SettingsSection = "Current";
// The send speed in percent of the MIDI wire speed, in the settings section (the editor and the
// companion read it).
inline constexpr const char* SendSpeedKey = "SendSpeed";

inline constexpr const char* SendQuestion =
    "Sending the data will write (and overwrite) all 19 programs.\nDo you want to send all programs now?";
inline constexpr const char* SendError =
    "An error occurred when sending the Torvex MIDI 5 File.\nPlease verify the MIDI port.";

// The buttons of the questions and message boxes.
inline constexpr const char* YesButton = "Yes";
inline constexpr const char* NoButton = "No";
inline constexpr const char* CancelButton = "Cancel";
inline constexpr const char* OkButton = "OK";

// The program selector's context menu.
inline constexpr const char* CopyProgramText = "Copy program";
inline constexpr const char* PasteProgramFormat = "Paste over program %d";
inline constexpr const char* ResetProgramText = "Reset program to the default template's";

// The SEND button's context menu: the pace of the bytes, for interfaces that drop them.
inline constexpr const char* SendSpeedNormalText = "Send speed: normal";
inline constexpr const char* SendSpeedHalfText = "Send speed: half";
inline constexpr const char* SendSpeedQuarterText = "Send speed: quarter";

// What screen readers call the controls: the label beside each, without its colon.
inline constexpr const char* ProgramTitle = "Program";
inline constexpr const char* ProgramTypeTitle = "Program Type";
inline constexpr const char* StepCountTitle = "Step Count";
inline constexpr const char* BaseSettingTitle = "Base Setting";
inline constexpr const char* DurationTitle = "Duration (sec)";
inline constexpr const char* StepTitleFormat = "Step %d";
inline constexpr const char* MidiChannelTitle = "Whammy MIDI Base Channel";
inline constexpr const char* OutputTypeTitle = "Output Type";
inline constexpr const char* LoopPortamentoRateTitle = "Loop Portamento Rate";
inline constexpr const char* StepPortamentoRateTitle = "Step Portamento Rate";

// The text form of a dump (TorvexDumpText) names its sections and settings by the titles above
// ("[Program 3]", "Step 4: ..."); these are the names it has of its own. Stored texts use them,
// so they do not change with the window's words.
inline constexpr const char* DumpTextDeviceSection = "Device";
inline constexpr const char* DumpTextStepCountName = "Number of Steps";
// A text longer than TorvexDumpText::MaxTextSize is refused unread.
inline constexpr const char* DumpTextTooLarge = "too large for the text form of a dump (more than 1 MiB)";

} // namespace TorvexTexts
