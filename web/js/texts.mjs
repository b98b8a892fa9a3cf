// The words only the web page shows. Everything the desktop also shows (labels, buttons, questions,
// messages) comes from the editor core (texts() of the module) so the two never differ.

export const PageTexts = Object.freeze({
    newText: 'file NEW',
    newTooltip: 'start again from the default template',
    undoText: 'Undo',
    redoText: 'Redo',
    programMenuText: 'Program menu',
    noPort: '(none)',
    textFormTitle: 'Text form',
    textFormHelp: 'The settings as text, one setting a line. Edit or paste a text here, then import it.',
    copyText: 'Copy text',
    importText: 'Import text',
    importFileText: 'Import text file',
    revertText: 'Show the current settings',
    textCopied: 'The text form is on the clipboard.',
    textImported: 'The text form was imported.',
    dropHint: 'Drop a .syx file anywhere on the page to open it.',
    keysTitle: 'Keys',
    keysHelp:
        'Ctrl+Z undo, Ctrl+Y or Ctrl+Shift+Z redo, Ctrl+O open, Ctrl+S save, Ctrl+Enter send, ' +
        'Ctrl+Page Up / Page Down the previous or next program, Shift+F10 or the menu key on the program ' +
        'selector: the program menu.',
    defaultFileName: 'Torvex MIDI 5.syx',
    loading: 'Loading the editor…',
    loadFailed: 'The editor could not be loaded in this browser. Use a current Chrome, Edge, Opera or Firefox.',

    // Why sending cannot work, in words a musician understands.
    noWebMidi:
        'This browser cannot send MIDI. Open this page in Chrome, Edge or Opera (also Chrome on Android), ' +
        'or in Firefox with its Web MIDI site permission add-on.',
    permissionRefused:
        'The browser did not allow this page to send System Exclusive messages. Allow MIDI device ' +
        'control for this site (the icon at the left of the address bar, or the site settings), then ' +
        'choose the port again.',
    notSecure:
        'Browsers send MIDI only from secure pages. Open this page through the companion ' +
        '(torvex-midi5-cli web), which serves it on this computer, or from an https address.',
    portVanished:
        'The MIDI port went away while the settings were being sent. Reconnect the device, choose ' +
        'its port and send again.',
});
