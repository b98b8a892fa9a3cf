/*
 * Keeps the editor's document and the state of its selectors in step, without drawing anything
 * itself. A choice is stored in the model, the selectors that depend on it are read again, the
 * change goes into the undo history, and the front end is told to redraw. The shown array holds
 * each selector's value, or -1 for nothing, and is filled from the model after a load, paste, undo
 * or reset. Questions, file choosers and sending answer through callbacks, so the longer flows are
 * chains of continuations. Those callbacks check a shared alive flag first, because the editor may
 * be gone by then.
 */
#include "TorvexEditor.h"

#include "EH.h"
#include "Exception.h"
#include "FileUtils.h"
#include "TIniFile.h"
#include "TorvexTexts.h"
#include "UString.h"

#include <string>
#include <utility>
#include <vector>

namespace Vn
{

namespace
{

// A program of these types has no duration (the step types and "Different Settings").
bool typeHasNoDuration(int type)
{
    // For -1, which blockByte gives without a program, this is false.
    return type == 1 || type == 3 || type == TorvexDumpModel::DifferentSettingsType;
}

bool isStep(int selector)
{
    return selector >= SelStep1 && selector <= SelStep16;
}

// Byte k of program's block; -1 without a program.
int blockByte(const TorvexDumpModel& model, int program, int k)
{
    // A negative offset means there is no such program, and is tested before the image is indexed.
    const int offset = model.getProgramTemplateIndex(program, program);
    return offset < 0 ? -1 : model.getImage()[offset + k];
}

// A step pair is (pedal value, setting) at block bytes 2 + 2i and 3 + 2i.
int stepByteIndex(int stepListKind, int step)
{
    // Step index 2 is byte 6 in a pedal list and byte 7 in a "Different Settings" list.
    return (stepListKind == TorvexDumpModel::StepListDifferentSettings ? 3 : 2) + 2 * step;
}

// "a/./b/../c" -> "a/c"; keeps a leading "/".
KString normalisePath(const KString& path)
{
    const std::string p = path.c_str();
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs once more when start equals the size, which handles an empty path and one ending in
    // "/"; the empty part found there is dropped.
    while (start <= p.size())
    {
        size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        const std::string part = p.substr(start, end - start);
        if (part == "..")
        {
            // A ".." with nothing left to remove is ignored, so "/a/../../b" gives "/b".
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    if (out.empty())
        out = "/";
    // Every part was joined with a "/" before it, so a relative path has to lose the first one
    // again. A relative path that cancels itself out, such as "a/..", ends up empty.
    if (!p.empty() && p[0] != '/')
        out.erase(0, 1);
    return KString(out.c_str());
}

} // namespace

TorvexEditor::TorvexEditor(TorvexFrontEnd& f, TorvexDumpSender s)
    : frontEnd(f),
      sender(std::move(s)),
      documentsFolder(getMyDocumentsDirectory() + "/" + TorvexTexts::DocumentsSubfolder),
      alive(std::make_shared<bool>(true))
{
    // -1 means "nothing shown", so no program is current until the first dump is loaded.
    for (int& value : shown)
        value = -1;
    updateTitle();
}

// Callbacks may still be waiting in the front end or the sender. They hold weak references to this
// flag, and clearing it makes them return even if they run while the members are being destroyed.
TorvexEditor::~TorvexEditor()
{
    *alive = false;
}

// ---- the selectors

TorvexEditor::Items TorvexEditor::items(int selector) const
{
    // The single source of each selector's rows: lists, shownText and select all go through it.
    switch (selector)
    {
    case SelProgram:
        return {TorvexProgramTable, TorvexProgramCount};
    case SelProgramType:
        return {TorvexProgramTypeTable, TorvexProgramTypeCount};
    case SelStepCount:
        return {TorvexStepCountTable, TorvexStepCountCount};
    case SelBaseSetting:
        return {TorvexBaseSettingTable, TorvexBaseSettingCount};
    case SelDuration:
        return {TorvexTempoTable, TorvexTempoCount};
    case SelMidiChannel:
        return {TorvexMIDIChannelTable, TorvexMIDIChannelCount};
    case SelOutputType:
        return {TorvexOutputTypeTable, TorvexOutputTypeCount};
    case SelLoopPortamentoRate:
        return {TorvexPortamentoRateLoopTable, TorvexPortamentoRateLoopCount};
    case SelStepPortamentoRate:
        return {TorvexPortamentoRateStepTable, TorvexPortamentoRateStepCount};
    default:
        // All step selectors share one list, which displaySteps replaces when the program type or
        // base setting changes. An unknown selector has no rows.
        return isStep(selector) ? stepRows : Items{};
    }
}

bool TorvexEditor::lists(int selector, int value) const
{
    const Items rows = items(selector);
    for (int i = 0; i < rows.count; ++i)
        if (rows.rows[i].value == value)
            return true;
    return false;
}

int TorvexEditor::shownId(int selector) const
{
    // An id is the value plus 1, so a selector showing nothing (-1) has id 0. choose takes the 1
    // off again.
    return selector >= 0 && selector < SelCount ? shown[selector] + 1 : 0;
}

KString TorvexEditor::shownText(int selector) const
{
    const int value = shownValue(selector);
    const Items rows = items(selector);
    for (int i = 0; i < rows.count; ++i)
        if (rows.rows[i].value == value)
            return KString(rows.rows[i].text);
    // Reached when no row matches. The base setting and the duration then say why they are blank;
    // the other selectors show an empty text.
    if (selector == SelBaseSetting)
        return KString(TorvexTexts::NotApplicable);
    if (selector == SelDuration)
        return KString(TorvexTexts::NotAvailable);
    return KString();
}

bool TorvexEditor::isEnabled(int selector) const
{
    const bool hasProgram = currentProgram() != TorvexDumpModel::NoProgram;
    // Read from the selector and not from the model, so the type selector must be up to date
    // before anyone asks.
    const int type = shown[SelProgramType];
    switch (selector)
    {
    case SelProgram:
    case SelMidiChannel:
    case SelOutputType:
    case SelLoopPortamentoRate:
    case SelStepPortamentoRate:
        return true;
    case SelProgramType:
    case SelStepCount:
        return hasProgram;
    case SelBaseSetting:
        return hasProgram && type != TorvexDumpModel::DifferentSettingsType;
    case SelDuration:
        return hasProgram && !typeHasNoDuration(type);
    default:
        // A step with no rows to choose from (an unknown base setting) cannot be used.
        return isStep(selector) && hasProgram && shown[SelStepCount] > selector - SelStep1 && stepRows.count > 0;
    }
}

void TorvexEditor::select(int selector, int value)
{
    // Keeps the rule that shown holds a value from the selector's rows or -1. A stored byte
    // without a row stays in the model untouched and is just not shown.
    shown[selector] = lists(selector, value) ? value : -1;
}

int TorvexEditor::currentProgram() const
{
    // The selector's value is the program number itself.
    return shown[SelProgram] >= 1 ? shown[SelProgram] : TorvexDumpModel::NoProgram;
}

void TorvexEditor::selectProgram(int program)
{
    if (program < 1 || program > TorvexDumpModel::ProgramCount || program == currentProgram())
        return;
    // Passes an id, not a value: program 5 is chosen with id 6.
    choose(SelProgram, program + 1);
}

void TorvexEditor::choose(int selector, int id)
{
    // Choosing what is already shown is ignored here, so it neither records a step nor marks the
    // document changed. Ids without a row are ignored as well.
    if (selector < 0 || selector >= SelCount || id == shownId(selector) || !lists(selector, id - 1))
        return;
    const int v = id - 1;
    shown[selector] = v;
    // Taken after shown was updated, so when the program selector itself changed, p is already the
    // new program.
    const int p = currentProgram();
    if (selector == SelProgram)
    {
        // Changing the program is a change of view: no undo step is recorded and the document is
        // not marked changed.
        displayProgram();
        changed();
        return;
    }
    if (selector == SelProgramType)
    {
        // The type decides whether there is a duration and a base setting and which list the steps
        // use. The steps come last because displaySteps looks up its rows with the base setting
        // then shown.
        model.applyProgramValue(TorvexDumpModel::ProgramTypeIndex, v, p);
        displayDuration();
        displayBaseSetting();
        displaySteps();
    }
    else if (selector == SelBaseSetting)
    {
        // Another effect: the old pedal values mean nothing to it.
        model.resetSteps(-1, p);
        model.applyBaseSetting(v, -1, p);
        // The rows of the step selectors belong to the base setting, so they are exchanged here
        // and each step is read again from the model.
        displaySteps();
    }
    else if (selector == SelStepCount)
        model.applyProgramValue(TorvexDumpModel::StepCountIndex, v, p);
    else if (selector == SelDuration)
        model.applyProgramValue(TorvexDumpModel::DurationIndex, v, p);
    else if (isStep(selector))
        model.applyStep(selector - SelStep1, v, -1, p, stepListKind);
    else
        model.applyGlobalValues(shown[SelLoopPortamentoRate], shown[SelStepPortamentoRate], shown[SelOutputType],
                                shown[SelMidiChannel]);
    // A choice marks the document changed even when it stored nothing new.
    recordEdit();
    // Comes after the edit is stored and before the front end is told, so the redraw already finds
    // the new title.
    markChanged();
    changed();
}

// ---- showing the document

void TorvexEditor::displayBaseSetting()
{
    // The stored bytes of this type are effect switches and not a base setting, so they must not
    // be looked up as one.
    if (shown[SelProgramType] == TorvexDumpModel::DifferentSettingsType)
        shown[SelBaseSetting] = -1;
    else
        select(SelBaseSetting, model.getBaseSetting(currentProgram()));
}

void TorvexEditor::displayDuration()
{
    const int p = currentProgram();
    // Asks the model for the type, so the result does not depend on whether the type selector was
    // refreshed first.
    if (typeHasNoDuration(blockByte(model, p, TorvexDumpModel::ProgramTypeIndex)))
        shown[SelDuration] = -1;
    else
        select(SelDuration, blockByte(model, p, TorvexDumpModel::DurationIndex));
}

void TorvexEditor::displayGlobalValues()
{
    // These four bytes belong to the whole device, so they are shown even without a current
    // program.
    const uint8_t* image = model.getImage();
    select(SelLoopPortamentoRate, image[TorvexDumpModel::LoopPortamentoRateOffset]);
    select(SelStepPortamentoRate, image[TorvexDumpModel::StepPortamentoRateOffset]);
    select(SelOutputType, image[TorvexDumpModel::OutputTypeOffset]);
    select(SelMidiChannel, image[TorvexDumpModel::MidiChannelOffset]);
}

void TorvexEditor::displayProgram()
{
    const int p = currentProgram();
    if (p == TorvexDumpModel::NoProgram)
        return;
    // The order matters: the base setting looks at the type just shown, and the steps look at
    // both.
    select(SelProgramType, blockByte(model, p, TorvexDumpModel::ProgramTypeIndex));
    displayBaseSetting();
    select(SelStepCount, blockByte(model, p, TorvexDumpModel::StepCountIndex));
    displayDuration();
    displaySteps();
}

void TorvexEditor::displaySteps()
{
    const int p = currentProgram();
    if (p == TorvexDumpModel::NoProgram)
        return;
    const int kind = shown[SelProgramType] == TorvexDumpModel::DifferentSettingsType
                         ? TorvexDumpModel::StepListDifferentSettings
                         : TorvexDumpModel::StepListPedal;
    const int base = model.getBaseSetting(p);
    // The rows are replaced when the kind of list or the base setting differs from the last time.
    // Moving between programs that share both keeps the list and only reads the values again.
    if (kind != stepListKind || base != stepListBaseSetting)
    {
        // choose passes this kind on when it stores a step, so it has to describe the list now on
        // screen.
        stepListKind = kind;
        stepListBaseSetting = base;
        Items rows;
        if (kind == TorvexDumpModel::StepListDifferentSettings)
            rows = {TorvexStepsDifferentSettingTable, TorvexStepsDifferentSettingCount};
        else
        {
            // The pedal values of the stored base setting; none for one the base-setting rows do
            // not hold, which no table gives a meaning (the selector shows nothing, as the text
            // form writes "value N" for it and its steps).
            const int row = TorvexFindRow(TorvexBaseSettingTable, TorvexBaseSettingCount, shown[SelBaseSetting]);
            if (row >= 0 && row < TorvexBaseSettingStepCount)
                rows = {TorvexBaseSettingStepTable[row].table, TorvexBaseSettingStepTable[row].count};
        }
        // Must be set before the steps are selected below, since select checks each value against
        // these rows.
        stepRows = rows;
    }
    // Each step shows its stored value, or nothing where the rows do not hold it: a selector never
    // shows a row the dump does not hold, so every row the user picks is stored.
    for (int i = 0; i < TorvexDumpModel::StepsPerProgram; ++i)
        select(SelStep1 + i, blockByte(model, p, stepByteIndex(kind, i)));
}

void TorvexEditor::showLoadedDump()
{
    // Another document: nothing of the previous one can be undone into it.
    history.reset(model);
    displayGlobalValues();
    // The first dump brings up the first row of the program table. Later loads keep the program
    // the user was looking at.
    if (shown[SelProgram] < 0 && TorvexProgramCount > 0)
        shown[SelProgram] = TorvexProgramTable[0].value;
    displayProgram();
}

void TorvexEditor::showRestoredState(int program)
{
    // The step undone or redone is shown where it was made.
    if (program >= 1 && program != currentProgram())
        select(SelProgram, program);
    // A step is a snapshot of the whole document, so device-wide values may have changed along
    // with the program.
    displayGlobalValues();
    displayProgram();
    // Back at the state last loaded or saved, the document counts as unchanged again; anywhere
    // else it is changed. The title is rebuilt when the model reports that the flag really
    // changed.
    if (history.isAtSavedState() ? model.unchange() : model.change())
        updateTitle();
    changed();
}

bool TorvexEditor::recordEdit()
{
    // False when the model's data equals the current state of the history. Must run after the
    // model was changed, because it compares the two.
    return history.record(model, currentProgram()) != 0;
}

void TorvexEditor::updateTitle()
{
    title = composeTitle();
}

void TorvexEditor::markChanged()
{
    // model.change() reports whether the flag was newly set, so a run of edits rebuilds the title
    // once.
    if (model.change())
        updateTitle();
}

void TorvexEditor::changed()
{
    frontEnd.editorChanged();
}

// ---- title

KString TorvexEditor::composeTitle() const
{
    KString text = KString(TorvexTexts::AppName) + " - v" + TorvexTexts::AppVersion;
    const KString& file = model.getCurrentFile();
    // A document without a file has neither a name nor a separator in its title.
    if (file.length() > 0)
        text += KString(" - ") + file.extractFileName();
    if (model.isDirty())
        text += " *";
    return text;
}

// ---- programs

void TorvexEditor::copyProgram()
{
    const int p = currentProgram();
    // Without a current program an earlier copy is kept. Nothing in the document changes, so there
    // is no undo step.
    if (p != TorvexDumpModel::NoProgram)
        copied = TorvexProgramCopy::of(model, p);
}

void TorvexEditor::pasteProgram()
{
    const int p = currentProgram();
    if (p == TorvexDumpModel::NoProgram || !hasCopiedProgram())
        return;
    copied.pasteOver(model, p);
    // Refreshes the program's selectors before recording; the device-wide ones are left alone.
    displayProgram();
    // Unlike a selector, a paste that changes nothing leaves the document unchanged.
    if (recordEdit())
        markChanged();
    changed();
}

void TorvexEditor::resetProgram()
{
    const int p = currentProgram();
    if (p == TorvexDumpModel::NoProgram)
        return;
    try
    {
        // A reset is a paste of the built-in version of the same program, so undo treats it like
        // any other edit.
        TorvexProgramCopy::ofDefaultTemplate(p).pasteOver(model, p);
    }
    catch (const Exception& e)
    {
        showError(KString(e.what()), {});
        // Leaves before anything is recorded or marked as changed.
        return;
    }
    displayProgram();
    if (recordEdit())
        markChanged();
    changed();
}

std::vector<TorvexEditor::MenuItem> TorvexEditor::programMenu() const
{
    const int p = currentProgram();
    const bool hasProgram = p != TorvexDumpModel::NoProgram;
    // Items that cannot be used are still listed, with their enabled flag off. Pasting needs both
    // a current program and an earlier copy.
    return {
        {CopyProgramItem, KString(TorvexTexts::CopyProgramText), hasProgram},
        {PasteProgramItem, KString::format(TorvexTexts::PasteProgramFormat, p), hasProgram && hasCopiedProgram()},
        {ResetProgramItem, KString(TorvexTexts::ResetProgramText), hasProgram},
    };
}

void TorvexEditor::programMenuItemChosen(int id)
{
    // An unknown id does nothing. The called methods check for a current program themselves, so a
    // choice from an outdated menu does no harm.
    if (id == CopyProgramItem)
        copyProgram();
    else if (id == PasteProgramItem)
        pasteProgram();
    else if (id == ResetProgramItem)
        resetProgram();
}

// ---- undo and redo

void TorvexEditor::undo()
{
    const int program = history.undo(model);
    // 0 is a real step, made while no program was shown; -1 means there was nothing to undo and
    // the model is unchanged.
    if (program >= 0)
        showRestoredState(program);
}

void TorvexEditor::redo()
{
    const int program = history.redo(model);
    // Same reading of the result as in undo, so both directions update selectors, flag and title
    // in one place.
    if (program >= 0)
        showRestoredState(program);
}

// ---- sending

void TorvexEditor::setPortChosen(bool chosen)
{
    // Setting the same state again does not notify the front end.
    if (chosen == portChosen)
        return;
    portChosen = chosen;
    changed();
}

KString TorvexEditor::sendButtonText() const
{
    // A transfer has two stages: sending while the bytes leave, then waiting while the device
    // stores them. The button shows the same text for both.
    return KString(waiting || sending ? TorvexTexts::WaitingText : TorvexTexts::SendText);
}

KString TorvexEditor::sendButtonTooltip() const
{
    // Tested before the port, so a transfer under way is explained even if the port was deselected
    // meanwhile.
    if (waiting || sending)
        return KString(TorvexTexts::SendTooltipWaiting);
    if (!portChosen)
        return KString(TorvexTexts::SendTooltipNoPort);
    return KString(TorvexTexts::SendTooltip);
}

void TorvexEditor::setSendSpeed(int percent)
{
    // A value out of range is ignored, not clamped, and the previous speed stays.
    if (percent < SendSpeedMin || percent > SendSpeedNormal || percent == speed)
        return;
    speed = percent;
    changed();
}

int TorvexEditor::storedSendSpeed(TIniFile& ini)
{
    // Read as text and parsed by hand, so that anything but plain digits leads to the normal speed
    // instead of a partly read number.
    const KString text = ini.ReadString(TorvexTexts::SettingsSection, TorvexTexts::SendSpeedKey, KString());
    const char* digits = text.c_str();
    int percent = 0;
    for (const char* c = digits; *c != '\0'; ++c)
    {
        // The fourth character ends the parse, so percent stays at 999 or below and cannot
        // overflow. "50" is read as 50, while "50%", "-5" and "1000" give the normal speed.
        if (*c < '0' || *c > '9' || c - digits >= 3)
            return SendSpeedNormal;
        percent = percent * 10 + (*c - '0');
    }
    return percent >= SendSpeedMin && percent <= SendSpeedNormal ? percent : SendSpeedNormal;
}

namespace
{

// The speeds of the SEND button's context menu, by item.
struct SendSpeedChoice
{
    int id;
    int percent;
    const char* text;
};
// Serves both the menu and the handling of its choices, so a row added here appears and works in
// both.
constexpr SendSpeedChoice kSendSpeedChoices[] = {
    {TorvexEditor::SendSpeedNormalItem, TorvexEditor::SendSpeedNormal, TorvexTexts::SendSpeedNormalText},
    {TorvexEditor::SendSpeedHalfItem, TorvexEditor::SendSpeedNormal / 2, TorvexTexts::SendSpeedHalfText},
    {TorvexEditor::SendSpeedQuarterItem, TorvexEditor::SendSpeedNormal / 4, TorvexTexts::SendSpeedQuarterText},
};

} // namespace

std::vector<TorvexEditor::MenuItem> TorvexEditor::sendMenu() const
{
    std::vector<MenuItem> items;
    // The tick goes to the item equal to the current speed. A stored speed between these choices
    // is valid and leaves every item without a tick.
    for (const SendSpeedChoice& c : kSendSpeedChoices)
        items.push_back({c.id, KString(c.text), true, c.percent == speed});
    return items;
}

void TorvexEditor::sendMenuItemChosen(int id)
{
    // An id that is not in the list changes nothing.
    for (const SendSpeedChoice& c : kSendSpeedChoices)
        if (c.id == id)
            setSendSpeed(c.percent);
}

void TorvexEditor::send()
{
    if (!canSend())
        return;
    // The bytes of the moment the user asked, whatever happens while the question is open.
    auto dump = std::make_shared<std::vector<uint8_t>>(TorvexDumpModel::DumpSize);
    model.saveToMem(dump->data(), TorvexDumpModel::DumpSize);
    std::weak_ptr<bool> weak = alive;
    // One question at a time: a second press (a key, a screen reader's action) while it is open
    // asks nothing and sends nothing.
    askingToSend = true;
    changed();
    // Returns at once if the front end answers later, so everything after the question has to be
    // inside the callback. askFrontEnd skips the callback when the editor is gone, which is why no
    // check is needed at its start.
    askFrontEnd({TorvexQuestion::Buttons::YesNo, KString(TorvexTexts::SendQuestion)},
                [this, dump, weak](TorvexAnswer answer)
                {
                    askingToSend = false;
                    // The device takes no dump while one is leaving or being stored.
                    if (answer != TorvexAnswer::Yes || !sender || sending || waiting)
                    {
                        changed();
                        return;
                    }
                    // Set before the sender is called, so that a sender reporting back at once
                    // finds the flag it has to clear.
                    sending = true;
                    changed();
                    sender(dump->data(), TorvexDumpModel::DumpSize,
                           [this, dump, weak](int sent)
                           {
                               // The sender does not go through askFrontEnd, so this callback has
                               // to check for itself that the editor still exists before touching
                               // any member.
                               const std::shared_ptr<bool> still = weak.lock();
                               if (!still || !*still)
                                   return;
                               sending = false;
                               // 0 means the dump was not sent: there is nothing to wait for, and
                               // the button is free again before the message appears.
                               if (sent == 0)
                               {
                                   changed();
                                   showError(KString(TorvexTexts::SendError), {});
                                   return;
                               }
                               // Created at the first successful send and used again for later
                               // ones.
                               if (sendTimer == nullptr)
                                   sendTimer.reset(CreateTimer(this, KString()));
                               // The device needs this time to store the dump, and send refuses to
                               // start another transfer until OnTimer ends the wait.
                               sendTimer->SetInterval(TorvexDumpModel::StoreTimeMs);
                               sendTimer->SetEnabled(1);
                               waiting = true;
                               changed();
                           });
                });
}

void TorvexEditor::OnTimer()
{
    if (sendTimer == nullptr)
        return;
    // Once per send.
    sendTimer->SetEnabled(0);
    waiting = false;
    changed();
}

// ---- questions

void TorvexEditor::askFrontEnd(const TorvexQuestion& question, std::function<void(TorvexAnswer)> answer)
{
    // Counted before the call, because a front end may answer before ask returns and the callback
    // takes the count down again.
    ++pending;
    std::weak_ptr<bool> weak = alive;
    frontEnd.ask(question,
                 [this, weak, answer = std::move(answer)](TorvexAnswer a)
                 {
                     // Both tests are needed: the reference fails once the editor is destroyed,
                     // and the value is false while the destructor is running.
                     const std::shared_ptr<bool> still = weak.lock();
                     if (!still || !*still)
                         return;
                     // Taken down before the answer is handled, so this question no longer counts
                     // as open if the handler asks the next one.
                     --pending;
                     if (answer)
                         answer(a);
                 });
}

void TorvexEditor::chooseFromFrontEnd(const TorvexFileRequest& request, std::function<void(const KString&)> chosen)
{
    // Uses the same counter as askFrontEnd, so pending covers questions and file choosers
    // together.
    ++pending;
    std::weak_ptr<bool> weak = alive;
    frontEnd.chooseFile(request,
                        [this, weak, chosen = std::move(chosen)](const KString& path)
                        {
                            const std::shared_ptr<bool> still = weak.lock();
                            if (!still || !*still)
                                return;
                            --pending;
                            // Called without a check, so callers must pass a function. An empty
                            // path means that the chooser was cancelled.
                            chosen(path);
                        });
}

void TorvexEditor::showError(const KString& text, std::function<void()> then)
{
    // The message is a question with a single button, so whatever the answer is, the continuation
    // runs. It may be empty.
    askFrontEnd({TorvexQuestion::Buttons::Ok, text},
                [then = std::move(then)](TorvexAnswer)
                {
                    if (then)
                        then();
                });
}

// ---- the document flows

void TorvexEditor::askToSave(std::function<void(bool)> mayGoOn)
{
    if (!model.isDirty())
    {
        // With nothing to save the caller goes on at once, within this call and without a
        // question.
        mayGoOn(true);
        return;
    }
    askFrontEnd({TorvexQuestion::Buttons::YesNoCancel, KString(TorvexTexts::SaveQuestion)},
                [this, mayGoOn = std::move(mayGoOn)](TorvexAnswer answer)
                {
                    if (answer == TorvexAnswer::Yes)
                        // Only a save that wrote the changes lets the caller go on: a cancelled
                        // chooser or a failed write stops it as Cancel does, and the changes stay.
                        saveThen(mayGoOn);
                    else
                        mayGoOn(answer == TorvexAnswer::No);
                });
}

void TorvexEditor::openWithMessages(const KString& path, std::function<void(bool)> done)
{
    try
    {
        load(path);
    }
    catch (const Exception& e)
    {
        // The result is reported after the user has closed the message, so a follow-up such as the
        // fallback to the template does not appear behind it.
        showError(UString::FormatS2(KString(TorvexTexts::ErrorLoading), path, KString(e.what())),
                  [done] { done(false); });
        return;
    }
    // Outside the try block, so an exception from the continuation is not reported as a loading
    // error.
    done(true);
}

void TorvexEditor::open(std::function<void()> then)
{
    // Every way out below runs then: a cancelled save, a cancelled chooser, a failed load and a
    // successful one. Callers can use it to learn that the flow is over, but not how it ended.
    askToSave(
        [this, then](bool mayGoOn)
        {
            if (!mayGoOn)
            {
                if (then)
                    then();
                return;
            }
            KString start = model.getCurrentFile();
            // Opening falls back to the general documents folder when the editor's own is not
            // there. Creating it is left to saving.
            if (start.length() == 0)
                start = DirExists(documentsFolder) ? documentsFolder : getMyDocumentsDirectory();
            TorvexFileRequest request{KString(TorvexTexts::OpenTitle), KString(TorvexTexts::OpenPrompt),
                                      KString(TorvexTexts::FilePattern), KString(TorvexTexts::FileTypeName), start,
                                      false};
            chooseFromFrontEnd(request,
                               [this, then](const KString& path)
                               {
                                   // A cancelled chooser and a path that does not exist end the
                                   // flow in the same way, without a message.
                                   if (path.length() > 0 && FileExists(path))
                                       openWithMessages(path,
                                                        [then](bool)
                                                        {
                                                            if (then)
                                                                then();
                                                        });
                                   else if (then)
                                       then();
                               });
        });
}

void TorvexEditor::save(std::function<void()> then)
{
    // Drops the result of saveThen, for callers that just need to know when the flow has ended.
    saveThen(
        [then](bool)
        {
            if (then)
                then();
        });
}

void TorvexEditor::saveThen(std::function<void(bool saved)> done)
{
    // Saving asks for a path each time; the current file is merely where the chooser starts.
    KString start = model.getCurrentFile();
    if (start.length() == 0)
    {
        start = documentsFolder;
        // The chooser is to start in this folder, so it is created first if needed.
        if (!DirExists(start))
            ForceDirectories(start);
    }
    TorvexFileRequest request{KString(TorvexTexts::SaveTitle), KString(TorvexTexts::SavePrompt),
                              KString(TorvexTexts::FilePattern), KString(TorvexTexts::FileTypeName), start, true};
    chooseFromFrontEnd(request,
                       [this, done](const KString& chosen)
                       {
                           if (chosen.length() == 0)
                           {
                               // Counts as not saved, which makes askToSave stop the action that
                               // wanted to replace the document.
                               done(false);
                               return;
                           }
                           KString path = chosen;
                           // Compared with case on purpose: "settings.SYX" becomes "settings.SYX.syx".
                           // A chooser that made the file under its name (a browser's save picker)
                           // keeps it, so the title names the file the bytes went to.
                           if (!frontEnd.keepsChosenName() && !path.endsWith(KString(TorvexTexts::FileExtension)))
                               path += TorvexTexts::FileExtension;
                           try
                           {
                               saveTo(path);
                           }
                           catch (const Exception& e)
                           {
                               showError(UString::FormatS2(KString(TorvexTexts::ErrorSaving), path, KString(e.what())),
                                         [done] { done(false); });
                               return;
                           }
                           // Runs after the try block, so a failure in what follows is not
                           // reported as a saving error.
                           done(true);
                       });
}

void TorvexEditor::openOffered(const KString& path, std::function<void()> then)
{
    // Wraps then so that the branches below need not test whether it is empty.
    auto finish = [then]
    {
        if (then)
            then();
    };
    // Tested before the question about unsaved changes, so the user is not asked to save for
    // something that cannot be opened.
    if (DirExists(path))
    {
        showError(KString(TorvexTexts::ErrorFolder), finish);
        return;
    }
    askToSave(
        [this, path, finish](bool mayGoOn)
        {
            if (mayGoOn)
                openWithMessages(path, [finish](bool) { finish(); });
            else
                finish();
        });
}

void TorvexEditor::filesDropped(const std::vector<KString>& paths)
{
    // One document is open at a time, so the first file is taken and the rest are ignored.
    if (!paths.empty())
        openOffered(paths.front());
}

void TorvexEditor::newDocument(std::function<void()> then)
{
    askToSave(
        [this, then](bool mayGoOn)
        {
            if (!mayGoOn)
            {
                if (then)
                    then();
                return;
            }
            // Done here because loading from memory leaves the file name alone; without it, the
            // next save would start at the previous document's path.
            model.setCurrentFile(KString());
            loadDefaultTemplate(
                [this, then]
                {
                    // loadFromMem rebuilds the title only if the document was changed before. The
                    // file name has gone in either case, so the title is rebuilt here.
                    updateTitle();
                    changed();
                    if (then)
                        then();
                });
        });
}

void TorvexEditor::loadDefaultTemplate(std::function<void()> then)
{
    try
    {
        loadFromMem(TorvexDefaultTemplate, TorvexDefaultTemplateSize);
    }
    catch (const Exception& e)
    {
        showError(KString(e.what()),
                  [this, then]
                  {
                      // Without the built-in template there is no document to show, so the front
                      // end is asked to quit, after the user has read the message.
                      frontEnd.quitRequested();
                      if (then)
                          then();
                  });
        return;
    }
    if (then)
        then();
}

void TorvexEditor::start(const KString& commandLineFile, std::function<void()> then)
{
    // Checks the tables and the template against the sizes the rest of the code expects, before
    // anything is loaded from them.
    kassert(TorvexProgramCount == 19);
    kassert(TorvexStepCountCount == 15);
    kassert(TorvexDefaultTemplateSize == TorvexDumpModel::DumpSize);

    if (commandLineFile.length() > 0)
    {
        // A file named on the command line replaces the remembered one, with the open flow's
        // checks and messages; when it cannot be opened the built-in template is shown.
        auto fallBack = [this, then]
        {
            model.setCurrentFile(KString());
            updateTitle();
            changed();
            loadDefaultTemplate(then);
        };
        if (DirExists(commandLineFile))
            showError(KString(TorvexTexts::ErrorFolder), fallBack);
        else
            openWithMessages(commandLineFile,
                             [then, fallBack](bool loaded)
                             {
                                 if (!loaded)
                                     fallBack();
                                 else if (then)
                                     then();
                             });
        return;
    }
    // The name comes from readSettings, which therefore has to run before start.
    const KString remembered = model.getCurrentFile();
    if (remembered.length() > 0 && FileExists(remembered))
    {
        try
        {
            load(remembered);
            if (then)
                then();
            return;
        }
        catch (const Exception&)
        {
            // Forgotten without a message: the built-in template follows.
            model.setCurrentFile(KString());
        }
    }
    // A remembered file that has gone stays current: the title names it and the next save starts
    // on its path.
    loadDefaultTemplate(then);
}

void TorvexEditor::handOver(const std::vector<KString>& files, const KString& workingFolder)
{
    const KString path = fileFromArguments(files, workingFolder);
    // With no usable argument the current document stays as it is, without a question.
    if (path.length() > 0)
        openOffered(path);
}

KString TorvexEditor::fileFromArguments(const std::vector<KString>& files, const KString& workingFolder)
{
    for (const KString& file : files)
    {
        // Empty arguments are skipped; the first one with text decides the result and later ones
        // are not looked at.
        if (file.length() == 0)
            continue;
        if (file.c_str()[0] == '/')
            return normalisePath(file);
        // A relative name is resolved against the folder passed in, not this process's own:
        // "../b.syx" with "/home/u" gives "/home/b.syx".
        return normalisePath(workingFolder + "/" + file);
    }
    return KString();
}

void TorvexEditor::load(const KString& path)
{
    // The model reads and checks the file and takes it whole or not at all.
    model.load(path);
    // Reached when the model accepted the file. The history starts anew from its data, so the
    // loaded state is also the saved one.
    showLoadedDump();
    updateTitle();
    changed();
}

void TorvexEditor::saveTo(const KString& path)
{
    model.save(path);
    // An exception from the save skips this and the lines below, so a failed write leaves the
    // saved state, the changed mark and the title as they were. Undo steps are kept after a save.
    history.markSaved(model);
    updateTitle();
    changed();
}

void TorvexEditor::loadFromMem(const uint8_t* src, int length)
{
    // Read before loading, since loading clears the flag.
    const bool wasDirty = model.isDirty() != 0;
    model.loadFromMem(src, length); // throws, changing nothing, when refused
    showLoadedDump();
    // The title follows only the cleared dirty flag: the file it names is the caller's business.
    // At start a remembered file that is no dump is forgotten under a title that still names it.
    if (wasDirty)
        updateTitle();
    changed();
}

void TorvexEditor::applyDump(const uint8_t* src, int length)
{
    // The model's own checks and normal form, on a scratch model so a refusal changes nothing.
    TorvexDumpModel taken;
    taken.loadFromMem(src, length);
    // Goes in as an edit of the open document: the history is kept, so it can be undone, and the
    // file name stays. restore leaves bytes 0 and 689 and the program numbers alone.
    TorvexEditHistory::restore(model, TorvexEditHistory::capture(taken));
    displayGlobalValues();
    displayProgram();
    // A dump equal to the present data adds no undo step and does not mark the document changed.
    if (recordEdit())
        markChanged();
    changed();
}

// ---- stored settings

void TorvexEditor::readSettings(TIniFile& ini)
{
    // Takes over the name only; the file itself is read later, in start.
    model.setCurrentFile(ini.ReadString(TorvexTexts::SettingsSection, "File", KString()));
    // The present folder is passed as the default, so a missing entry keeps the one set by the
    // constructor.
    documentsFolder = ini.ReadString(TorvexTexts::SettingsSection, "DocumentsDir", documentsFolder);
    speed = storedSendSpeed(ini);
    updateTitle();
    changed();
}

void TorvexEditor::writeSettings(TIniFile& ini) const
{
    ini.WriteString(TorvexTexts::SettingsSection, "File", model.getCurrentFile());
    ini.WriteString(TorvexTexts::SettingsSection, "DocumentsDir", documentsFolder);
    // Written as plain digits, the form that storedSendSpeed accepts.
    ini.WriteString(TorvexTexts::SettingsSection, TorvexTexts::SendSpeedKey, KString::format("%d", speed));
}

} // namespace Vn
