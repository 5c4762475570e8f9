#include "editor/MainComponent.h"

#include "editor/PartTableCells.h"
#include "files/AppSettings.h"
#include "files/BoneExport.h"
#include "files/PictureDecoder.h"
#include "files/ProjectFile.h"
#include "files/SafeFileWriter.h"
#include "rig/ActionCatalogue.h"

namespace
{
    constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting;

    const juce::String helpLine1{"L-click: Select/Move | R-click: Delete | Alt-click: Start linking | "
                                 "Ctrl-Drag: Rotate | Shift-Drag : Move pivot"};
    const juce::String helpLine2{"Ctrl+Shift-Drug: Move Target Point |                 ArrowLine: Parent----->Child"};

    const juce::Colour white{0xFFFFFFFF};
    const juce::Colour black{0xFF000000};

    std::unique_ptr<juce::ComboBox> makeActionComboBox (ActionCatalogue::Slot slot)
    {
        auto comboBox = std::make_unique<juce::ComboBox>();
        comboBox->setWantsKeyboardFocus (false);

        for (const auto& item : ActionCatalogue::items (slot))
            comboBox->addItem (item.name, item.id);

        return comboBox;
    }

    ActionCatalogue::Slot slotOf (int columnId) noexcept
    {
        return columnId == PartTableCells::action ? ActionCatalogue::Slot::first
                                                  : ActionCatalogue::Slot::second;
    }

    std::unique_ptr<juce::Label> makeParameterLabel()
    {
        auto label = std::make_unique<juce::Label>();
        label->setEditable (true, false, true);
        label->setColour (juce::Label::backgroundColourId, juce::Colour (0xFF555555));
        label->setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
        label->setColour (juce::Label::outlineColourId, juce::Colour (0xFF808080));
        return label;
    }

    /** The flag a click in the column flips, or nullptr. */
    bool* clickToggledFlag (RigPart& part, int columnId) noexcept
    {
        // clang-format off
        switch (columnId)
        {
            case PartTableCells::lock:     return &part.locked;
            case PartTableCells::visible:  return &part.visible;
            case PartTableCells::ikAbs:    return &part.ikAbs;
            default:                       return nullptr;
        }
        // clang-format on
    }

    void setButtonColours (juce::TextButton& button, juce::Colour background, juce::Colour text)
    {
        button.setColour (juce::TextButton::buttonColourId, background);
        button.setColour (juce::TextButton::textColourOffId, text);
    }
} // namespace

//==============================================================================
MainComponent::MainComponent()
{
    workspace.setBounds (10, 10, 600, 600);

    const auto savedFolder = AppSettings::readLastFolder();
    lastFolder = savedFolder.isNotEmpty() ? juce::File (savedFolder)
                                          : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    setSize (1700, 950);
    addAndMakeVisible (workspace);

    struct ButtonSlot
    {
        juce::TextButton& button;
        juce::Rectangle<int> bounds;
        const char* text;
        std::function<void()> onClick;
    };

    // clang-format off
    const ButtonSlot buttons[] =
    {
        { loadImageButton,     { 20, 620, 120, 30 },  "Load BackGround Image...", [this] { chooseImageFile(); } },
        { rotationResetButton, { 150, 620, 120, 30 }, "Rotation Reset",           [this] { rotationReset(); } },
        { linkVisibleButton,   { 280, 620, 120, 30 }, "linkVisible: On",          [this] { toggleLinkVisible(); } },
        { loadButton,          { 20, 660, 120, 30 },  "Load...",                  [this] { loadProject(); } },
        { saveAsButton,        { 150, 660, 120, 30 }, "SaveAs...",                [this] { saveProjectAs(); } },
        { saveButton,          { 280, 660, 120, 30 }, "Save",                     [this] { saveProject(); } },
        { exportButton,        { 150, 700, 120, 30 }, "Export JSON...",           [this] { exportBones(); } },
        { ikModeButton,        { 20, 740, 120, 30 },  "Toggle IK Mode",           [this] { toggleIkMode(); } },
        { ikDirButton,         { 150, 740, 120, 30 }, "Toggle IK Dir",            [this] { toggleIkDirection(); } },
    };
    // clang-format on

    for (const auto& slot : buttons)
    {
        slot.button.setBounds (slot.bounds);
        slot.button.setButtonText (slot.text);
        addAndMakeVisible (slot.button);
        slot.button.onClick = slot.onClick;
    }

    partTable.setModel (this);
    partTable.setBounds (620, 10, 1060, 600);

    for (const auto& column : PartTableCells::columns())
        partTable.getHeader().addColumn (column.title, column.id, column.width,
                                         PartTableCells::minimumColumnWidth, -1,
                                         juce::TableHeaderComponent::defaultFlags);

    // Clicks on the rows leave the keyboard focus with the panel, so the arrow
    // keys keep moving the part picked by name.
    partTable.setWantsKeyboardFocus (false);
    partTable.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (partTable);

    setWantsKeyboardFocus (true);
    startTimer (66);
}

MainComponent::~MainComponent()
{
    stopTimer();

    // The table's cell editors hold handlers bound to this model; drop them first.
    partTable.setModel (nullptr);
}

//==============================================================================
void MainComponent::timerCallback()
{
    // Edits write into the rig without notifying anyone, so each tick compares
    // with what was last shown: any change to the rig or the panel's settings
    // repaints everything (canvas, table, read-out), a moved mouse alone only
    // the read-out's box, and an idle panel nothing.
    const auto settings = std::make_tuple (ikModeOn, ikDirection, workspace.linkVisible);
    const auto rigChanged = shownRig.update (workspace.getRig());
    auto readout = mouseReadout (workspace.getMouseXYRelative());

    if (rigChanged || settings != shownSettings)
    {
        shownSettings = settings;
        shownReadout = std::move (readout);
        repaint();
    }
    else if (readout != shownReadout)
    {
        shownReadout = std::move (readout);
        repaint (10, getHeight() - 20, 100, 20); // the read-out's box in paint
    }
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    g.setFont (juce::Font (16.0f, juce::Font::plain));
    g.setColour (juce::Colours::white);

    const auto width = getWidth();
    const auto height = getHeight();

    g.drawText (mouseReadout (workspace.getMouseXYRelative()),
                10, height - 20, 100, 20, juce::Justification::centredLeft, true);

    partTable.updateContent();

    g.drawText (helpLine1, 10, height - 60, width - 20, 20, juce::Justification::centredLeft, true);
    g.drawText (helpLine2, 10, height - 40, width - 20, 20, juce::Justification::centredLeft, true);
}

juce::String MainComponent::mouseReadout (juce::Point<int> workspacePixels)
{
    // Integer division truncates toward zero, also left of and above the canvas.
    return "X: " + juce::String (workspacePixels.x / 2) + " Y: " + juce::String (workspacePixels.y / 2);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    float dx = 0.0f, dy = 0.0f;

    if (code == juce::KeyPress::upKey)
        dy = -1.0f;
    else if (code == juce::KeyPress::downKey)
        dy = 1.0f;
    else if (code == juce::KeyPress::leftKey)
        dx = -1.0f;
    else if (code == juce::KeyPress::rightKey)
        dx = 1.0f;
    else
        return false;

    // Only the part itself moves: no children, no lock check, no repaint until the next tick.
    if (auto* part = workspace.getRig().getCurrentPart())
    {
        part->x += dx;
        part->y += dy;
    }

    return true;
}

//==============================================================================
void MainComponent::rotationReset()
{
    Rig::resetRotation (workspace.getRig().getCurrentPart());
}

void MainComponent::toggleLinkVisible()
{
    workspace.linkVisible = ! workspace.linkVisible;
    linkVisibleButton.setButtonText (workspace.linkVisible ? "linkVisible: On" : "linkVisible: Off");
}

void MainComponent::toggleIkMode()
{
    ikModeOn = ! ikModeOn;
    auto& rig = workspace.getRig();

    if (ikModeOn)
    {
        ikModeButton.setButtonText ("IK Mode: ON");
        setButtonColours (ikModeButton, white, black);

        if (const auto partDirection = rig.beginIK())
            ikDirection = *partDirection;
    }
    else
    {
        ikModeButton.setButtonText ("IK Mode: OFF");
        setButtonColours (ikModeButton, black, white);
        rig.endIK();
    }

    relabelIkDirButton ("Dir:CounterClockwise");
}

void MainComponent::toggleIkDirection()
{
    ikDirection = ikDirection == 0 ? 1 : 0;
    auto& rig = workspace.getRig();
    const auto current = rig.getCurrentIndex();

    if (current >= 0 && rig.findParentOf (current) >= 0)
        rig[current].IKDir = ikDirection;

    relabelIkDirButton ("Dir:CounterClockWise");
}

void MainComponent::relabelIkDirButton (const juce::String& counterClockwiseText)
{
    // The two callers spell the counter-clockwise caption differently; users know both.
    if (ikDirection == 0)
    {
        ikDirButton.setButtonText ("Dir:Clockwise");
        setButtonColours (ikDirButton, white, black);
    }
    else
    {
        ikDirButton.setButtonText (counterClockwiseText);
        setButtonColours (ikDirButton, black, white);
    }
}

//==============================================================================
int MainComponent::getNumRows()
{
    return workspace.getRig().size();
}

void MainComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool)
{
    if (const auto* part = workspace.getRig().getPart (row))
        g.fillAll (PartTableCells::rowColour (*part, row));
}

void MainComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    if (const auto* part = workspace.getRig().getPart (row))
    {
        g.setColour (juce::Colour (0xFF000000));
        cellTexts.draw (g, row, columnId, PartTableCells::cellText (*part, row, columnId),
                        juce::Rectangle<float> (2.0f, 0.0f, (float) width - 4.0f, (float) height),
                        juce::Justification::centredLeft, true);
    }
}

void MainComponent::cellClicked (int row, int columnId, const juce::MouseEvent&)
{
    auto& rig = workspace.getRig();
    auto* part = rig.getPart (row);

    if (part == nullptr)
        return;

    if (auto* flag = clickToggledFlag (*part, columnId))
    {
        *flag = ! *flag;
        partTable.deselectAllRows();
        return;
    }

    // Row 0 is the background, which the table never selects.
    if (columnId != PartTableCells::name || row == 0)
        return;

    for (int i = 0; i < rig.size(); ++i)
    {
        rig[i].selected = false;
        rig[i].parentOfSelected = false;
    }

    part->selected = true;
    rig.setCurrentPart (row);

    if (auto* parentPart = rig.getPart (rig.findParentOf (row)))
        parentPart->parentOfSelected = true;

    // The canvas takes no focus itself; the request lands on this panel, so
    // the arrow keys move the part just picked.
    workspace.grabKeyboardFocus();
    partTable.deselectAllRows();
}

juce::Component* MainComponent::refreshComponentForCell (int row, int columnId, bool,
                                                         juce::Component* existing)
{
    auto* part = workspace.getRig().getPart (row);

    if (part == nullptr)
        return existing;

    if (PartTableCells::isActionColumn (columnId))
    {
        const auto slot = slotOf (columnId);
        // The table hands back the component made for this same column id, so
        // its item list is the right one and is never rebuilt.
        auto* comboBox = dynamic_cast<juce::ComboBox*> (existing);

        if (comboBox == nullptr)
        {
            delete existing;
            comboBox = makeActionComboBox (slot).release();
        }

        const bool first = slot == ActionCatalogue::Slot::first;
        comboBox->setSelectedId (first ? part->actionId : part->action2Id, juce::dontSendNotification);

        // Keeps the names in step with the ids, which is all a project file holds.
        (first ? part->action : part->action2) = comboBox->getText();

        comboBox->onChange = [this, row, columnId, comboBox]
        { actionChanged (row, columnId, *comboBox); };
        return comboBox;
    }

    if (PartTableCells::isParameterColumn (columnId))
    {
        auto* label = dynamic_cast<juce::Label*> (existing);

        if (label == nullptr)
        {
            delete existing;
            label = makeParameterLabel().release();
        }

        // Leave the text alone while the user is typing into it.
        if (! label->hasKeyboardFocus (true))
            label->setText (PartTableCells::formatParameter (*PartTableCells::parameterField (*part, columnId)),
                            juce::dontSendNotification);

        auto handler = [this, row, columnId, label]
        { parameterChanged (row, columnId, *label); };
        label->onTextChange = handler;
        label->onEditorHide = handler;
        return label;
    }

    delete existing;
    return nullptr;
}

void MainComponent::actionChanged (int row, int columnId, juce::ComboBox& comboBox)
{
    auto* part = workspace.getRig().getPart (row);

    if (part == nullptr || ! PartTableCells::isActionColumn (columnId))
        return;

    const auto choice = ActionCatalogue::choose (comboBox.getSelectedId(), comboBox.getText());

    if (columnId == PartTableCells::action)
    {
        part->actionId = choice.id;
        part->action = choice.name;
    }
    else
    {
        part->action2Id = choice.id;
        part->action2 = choice.name;
    }
}

void MainComponent::parameterChanged (int row, int columnId, juce::Label& label)
{
    auto* part = workspace.getRig().getPart (row);

    if (part == nullptr)
        return;

    if (auto* field = PartTableCells::parameterField (*part, columnId))
    {
        *field = static_cast<float> (label.getText().getDoubleValue());
        label.setText (PartTableCells::formatParameter (*field), juce::dontSendNotification);
    }
}

//==============================================================================
void MainComponent::rememberFolderOf (const juce::File& chosen)
{
    lastFolder = chosen.getParentDirectory();
    AppSettings::writeLastFolder (lastFolder);
}

juce::String MainComponent::imageDialogTitle() const
{
    return backgroundPending ? "Select background image to load..." : "Select an image to load...";
}

void MainComponent::chooseImageFile()
{
    fileChooser = std::make_unique<juce::FileChooser> (imageDialogTitle(), lastFolder, "*.png");
    fileChooser->launchAsync (openFlags, [this] (const juce::FileChooser& chooser)
                              { importImageFile (chooser.getResult()); });
}

void MainComponent::importImageFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty() || ! chosen.existsAsFile())
        return;

    // Decoded by content with our own guarded decoder: a damaged picture must
    // not take the unsaved rig down with it.
    const auto image = PictureDecoder::decodeFile (chosen);

    if (! image.isValid())
        return;

    workspace.addPart (chosen.getFileNameWithoutExtension(), image, {0.0f, 0.0f});
    backgroundPending = false;
    loadImageButton.setButtonText ("Load Image...");
    rememberFolderOf (chosen);
}

//==============================================================================
void MainComponent::saveProject()
{
    const auto text = ProjectFile::buildProjectJson (workspace.getRig().getParts());
    SafeFileWriter::writeText (lastFolder.getChildFile (projectName + ".kmx"), text);
}

void MainComponent::saveProjectAs()
{
    // The text is taken now: the dialog writes the rig as it was when clicked.
    const auto text = ProjectFile::buildProjectJson (workspace.getRig().getParts());

    fileChooser = std::make_unique<juce::FileChooser> ("Select save data...",
                                                       lastFolder.getChildFile (projectName + ".kmx"),
                                                       "*.kmx");
    fileChooser->launchAsync (saveFlags, [this, text] (const juce::FileChooser& chooser)
                              { completeSaveAs (chooser.getResult(), text); });
}

void MainComponent::completeSaveAs (const juce::File& chosen, const juce::String& text)
{
    if (! chosen.existsAsFile() && chosen.getFileName().isEmpty())
        return;

    // A failed write leaves the old file intact and is logged by the writer;
    // the project still follows the chosen file, as it always has.
    SafeFileWriter::writeText (chosen, text);
    rememberFolderOf (chosen);
    projectName = chosen.getFileNameWithoutExtension();
}

//==============================================================================
void MainComponent::loadProject()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Select load data...",
                                                       lastFolder.getChildFile ("MyCharacter.kmx"),
                                                       "*.kmx");
    fileChooser->launchAsync (openFlags, [this] (const juce::FileChooser& chooser)
                              { completeLoad (chooser.getResult()); });
}

void MainComponent::completeLoad (const juce::File& chosen)
{
    if (! chosen.existsAsFile())
        return;

    auto loaded = ProjectFile::readProjectFile (chosen);

    // A file that does not parse changes nothing, not even the project name:
    // renaming would make the next "Save" write this rig over that file's name.
    if (! loaded.parsed)
        return;

    projectName = chosen.getFileNameWithoutExtension();

    // Always follow the loaded file, so "Save" writes back to it and never over
    // a file of the same name in the previous folder.
    rememberFolderOf (chosen);

    ProjectFile::attachPictures (loaded.parts, chosen.getParentDirectory());
    workspace.getRig().replaceAll (loaded.parts);

    if (! loaded.parts.isEmpty())
    {
        backgroundPending = false;
        loadImageButton.setButtonText ("Load Image...");
    }
}

//==============================================================================
void MainComponent::exportBones()
{
    juce::Logger::writeToLog ("Exporting data...");
    const auto text = BoneExport::buildExportJson (workspace.getRig().getParts());

    fileChooser = std::make_unique<juce::FileChooser> ("Select export location...",
                                                       lastFolder.getChildFile (projectName + ".json"),
                                                       "*.json");
    fileChooser->launchAsync (saveFlags, [this, text] (const juce::FileChooser& chooser)
                              { writeExportFile (chooser.getResult(), text); });
}

void MainComponent::writeExportFile (const juce::File& chosen, const juce::String& text)
{
    if (! chosen.existsAsFile() && chosen.getFileName().isEmpty())
        return;

    SafeFileWriter::writeText (chosen, text);
    rememberFolderOf (chosen);
}
