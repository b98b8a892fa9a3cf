// The editor's web page: draws what the editor core (WebAssembly) says and passes every user
// action to it. Rows, shown texts, enabled states, the title, questions, messages, the text form
// and the dump bytes all come from the core; this file only lays them out and talks to the
// browser (dialogs, files, Web MIDI, keys).

import createTorvexCore from '../torvex-core.mjs';
import { MidiPorts } from './midi.mjs';
import { PageTexts } from './texts.mjs';

// Where the desktop window's groups of controls begin (control names of the core's layout).
const GroupStarts = ['open', 'program', 'step1', 'midiChannel'];
// Controls on one row of the desktop window are at most this many pixels apart vertically.
const RowTolerance = 5;

const $ = (id) => document.getElementById(id);

function element(tag, props = {}, children = []) {
    const e = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
        if (key === 'class') e.className = value;
        else if (key === 'text') e.textContent = value;
        else if (key.startsWith('aria-') || key === 'role' || key === 'for') e.setAttribute(key, value);
        else e[key] = value;
    }
    for (const child of children) if (child) e.append(child);
    return e;
}

class EditorPage {
    constructor(core) {
        this.core = core;
        this.texts = core.texts();
        this.layout = JSON.parse(core.layoutJson());
        this.selects = [];
        this.rowsKeys = [];
        this.timers = new Map();
        this.questions = [];
        this.openQuestion = null;
        this.textEdited = false;
        this.rendering = false;
        this.midi = new MidiPorts({
            msPerByte: core.wireNanosPerByte() / 1e6,
            onChange: () => this.portsChanged(),
            onProblem: (text) => this.setProblem(text),
        });
        this.session = new core.Session({
            ask: (token, kind, text) => this.ask(token, kind, text),
            chooseFile: (token, request) => this.chooseFile(token, request),
            changed: () => this.render(),
            quit: () => this.quit(),
            send: (token, bytes) => this.midi.send(bytes, (ok) => this.session.sendDone(token, ok)),
            startTimer: (id, ms) => this.startTimer(id, ms),
            stopTimer: (id) => this.stopTimer(id),
        });
    }

    // ---- building the page from the core's layout

    build() {
        const panel = $('panel');
        // Nothing is ever submitted (in a script, not an onsubmit attribute: the page's
        // Content-Security-Policy runs no inline script).
        panel.addEventListener('submit', (e) => e.preventDefault());
        const controls = new Map(this.layout.controls.map((c) => [c.name, c]));
        const order = this.layout.tabOrder.filter((name) => name !== 'link');
        let group = null;
        let row = null;
        let rowY = null;
        for (const name of order) {
            const c = controls.get(name);
            if (!c) continue;
            if (!group || GroupStarts.includes(name)) {
                group = element('div', { class: `group group-${name}` });
                panel.append(group);
                row = null;
            }
            if (!row || Math.abs(c.y - rowY) > RowTolerance) {
                row = element('div', { class: 'row' });
                group.append(row);
                rowY = c.y;
            }
            row.append(this.buildControl(c));
        }
        this.buildExtras();
        this.buildTextForm();
        this.buildFooter(controls);
        this.buildDialog();
        this.wireEvents();
    }

    buildControl(c) {
        if (c.kind === 'button') {
            const button = element('button', { type: 'button', id: c.name, text: c.text, title: c.tooltip });
            if (c.name === 'open') button.addEventListener('click', () => this.session.open());
            else if (c.name === 'save') button.addEventListener('click', () => this.session.save());
            else if (c.name === 'send') button.addEventListener('click', () => this.send());
            if (c.name === 'send') this.sendButton = button;
            return button;
        }
        if (c.kind === 'portSelector') {
            const select = element('select', { id: 'port', title: c.tooltip });
            select.append(element('option', { value: '', text: PageTexts.noPort }));
            // Access is asked for when the user first reaches for the list, never before.
            const want = () => this.midi.ensureAccess();
            select.addEventListener('pointerdown', want);
            select.addEventListener('keydown', (e) => {
                if (e.key !== 'Tab' && e.key !== 'Shift') want();
            });
            select.addEventListener('change', () => this.midi.choose(select.value));
            this.portSelect = select;
            return element('div', { class: 'field field-port' }, [
                element('label', { for: 'port', text: this.texts.portTitle }),
                select,
            ]);
        }
        const s = c.selector;
        const select = element('select', { id: c.name });
        select.dataset.selector = String(s);
        // Shows the selector's text while nothing is chosen ("[not applicable]", "[n/a]", "").
        select.append(element('option', { value: '0', hidden: true }));
        select.addEventListener('change', () => this.session.choose(s, Number(select.value)));
        this.selects[s] = select;
        this.rowsKeys[s] = -1;
        const field = element('div', { class: `field field-${c.name}` }, [
            element('label', { for: c.name, text: c.title }),
            select,
        ]);
        if (c.name === 'program') {
            this.programSelect = select;
            field.append(this.buildProgramMenu());
        }
        return field;
    }

    buildExtras() {
        const group = this.$group('open');
        const row = element('div', { class: 'row row-extras' });
        const make = (id, text, title, action) => {
            const b = element('button', { type: 'button', id, text, title });
            b.addEventListener('click', action);
            row.append(b);
            return b;
        };
        make('new', PageTexts.newText, PageTexts.newTooltip, () => this.session.newDocument());
        this.undoButton = make('undo', PageTexts.undoText, 'Ctrl+Z', () => this.session.undo());
        this.redoButton = make('redo', PageTexts.redoText, 'Ctrl+Y', () => this.session.redo());
        group.append(row);
        group.append(element('p', { id: 'problem', class: 'problem', role: 'alert' }));
    }

    $group(firstName) {
        return document.querySelector(`.group-${firstName}`);
    }

    buildProgramMenu() {
        const wrap = element('span', { class: 'menu-wrap' });
        const button = element('button', {
            type: 'button',
            id: 'programMenuButton',
            class: 'menu-button',
            text: '⋯',
            'aria-label': PageTexts.programMenuText,
            title: PageTexts.programMenuText,
            'aria-haspopup': 'menu',
            'aria-expanded': 'false',
            'aria-controls': 'programMenu',
        });
        const menu = element('div', { id: 'programMenu', role: 'menu', class: 'menu', hidden: true,
            'aria-label': PageTexts.programMenuText });
        button.addEventListener('click', () => (menu.hidden ? this.showProgramMenu() : this.hideProgramMenu()));
        menu.addEventListener('keydown', (e) => {
            const items = [...menu.querySelectorAll('[role=menuitem]:not([disabled])')];
            const at = items.indexOf(document.activeElement);
            if (e.key === 'Escape' || e.key === 'Tab') {
                e.preventDefault();
                this.hideProgramMenu(true);
            } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
                e.preventDefault();
                const next = (at + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length;
                items[next]?.focus();
            }
        });
        menu.addEventListener('focusout', (e) => {
            if (!wrap.contains(e.relatedTarget)) this.hideProgramMenu(false);
        });
        this.programMenu = menu;
        this.programMenuButton = button;
        wrap.append(button, menu);
        return wrap;
    }

    showProgramMenu() {
        const menu = this.programMenu;
        menu.replaceChildren();
        for (const item of this.session.programMenu()) {
            const b = element('button', { type: 'button', role: 'menuitem', text: item.text, disabled: !item.enabled });
            b.dataset.item = String(item.id);
            b.addEventListener('click', () => {
                this.hideProgramMenu(true);
                this.session.programMenuItemChosen(item.id);
            });
            menu.append(b);
        }
        menu.hidden = false;
        this.programMenuButton.setAttribute('aria-expanded', 'true');
        menu.querySelector('[role=menuitem]:not([disabled])')?.focus();
    }

    hideProgramMenu(refocus) {
        if (this.programMenu.hidden) return;
        this.programMenu.hidden = true;
        this.programMenuButton.setAttribute('aria-expanded', 'false');
        if (refocus) this.programSelect.focus();
    }

    buildTextForm() {
        const area = element('textarea', { id: 'textArea', spellcheck: false, rows: 16 });
        area.addEventListener('input', () => (this.textEdited = true));
        const status = element('p', { id: 'textStatus', role: 'status' });
        const button = (id, text, action) => {
            const b = element('button', { type: 'button', id, text });
            b.addEventListener('click', action);
            return b;
        };
        const details = element('details', { id: 'textForm' }, [
            element('summary', { text: PageTexts.textFormTitle }),
            element('p', { id: 'textHelp', text: PageTexts.textFormHelp }),
            element('label', { for: 'textArea', class: 'visually-hidden', text: PageTexts.textFormTitle }),
            area,
            element('div', { class: 'row' }, [
                button('copyText', PageTexts.copyText, () => this.copyText()),
                button('importText', PageTexts.importText, () => this.importText(area.value)),
                button('importTextFile', PageTexts.importFileText, () => $('importFile').click()),
                button('revertText', PageTexts.revertText, () => {
                    this.textEdited = false;
                    status.textContent = '';
                    this.renderText();
                }),
            ]),
            status,
        ]);
        area.setAttribute('aria-describedby', 'textHelp');
        details.addEventListener('toggle', () => this.renderText());
        $('importFile').addEventListener('change', async (e) => {
            const file = e.target.files[0];
            e.target.value = '';
            if (!file) return;
            area.value = await file.text();
            this.textEdited = true;
            this.importText(area.value);
        });
        $('editor').append(details);
    }

    buildFooter(controls) {
        const footer = $('footer');
        const link = controls.get('link');
        footer.append(
            element('span', { text: this.texts.footerTitle }),
            element('a', { href: this.texts.userGuideFile, text: link ? link.title : this.texts.linkText }),
            element('span', { text: this.texts.copyright }),
            element('p', { class: 'hint', text: PageTexts.dropHint }),
            element('p', { class: 'hint', text: `${PageTexts.keysTitle}: ${PageTexts.keysHelp}` }),
        );
    }

    buildDialog() {
        const dialog = $('question');
        dialog.addEventListener('cancel', (e) => {
            // Escape: Cancel, or OK for a message.
            e.preventDefault();
            if (this.openQuestion) this.answer(this.openQuestion.kind === 'ok' ? 'ok' : 'cancel');
        });
    }

    wireEvents() {
        document.addEventListener('keydown', (e) => this.keyDown(e));
        window.addEventListener('beforeunload', (e) => {
            // The browser asks its own question; the changes are lost only when the user agrees.
            if (this.session.isDirty()) {
                e.preventDefault();
                e.returnValue = '';
            }
        });
        document.addEventListener('dragover', (e) => {
            if (e.dataTransfer && [...e.dataTransfer.types].includes('Files')) {
                e.preventDefault();
                e.dataTransfer.dropEffect = 'copy';
            }
        });
        document.addEventListener('drop', (e) => this.dropped(e));
        this.programSelect.addEventListener('contextmenu', (e) => {
            e.preventDefault();
            this.showProgramMenu();
        });
    }

    // ---- showing the core's state

    render() {
        if (this.rendering) return;
        this.rendering = true;
        try {
            const s = this.session;
            for (let i = 0; i < this.selects.length; ++i) {
                const select = this.selects[i];
                if (!select) continue;
                const key = s.rowsKey(i);
                if (key !== this.rowsKeys[i]) {
                    this.rowsKeys[i] = key;
                    const placeholder = select.options[0];
                    const options = [placeholder];
                    for (const row of s.items(i)) options.push(new Option(row.text, String(row.id)));
                    select.replaceChildren(...options);
                }
                const id = s.shownId(i);
                if (id === 0) select.options[0].textContent = s.shownText(i);
                select.value = String(id);
                select.disabled = !s.isEnabled(i);
            }
            const title = s.title();
            if (document.title !== title) document.title = title;
            $('title').textContent = title;
            this.sendButton.textContent = s.sendButtonText();
            this.sendButton.disabled = !s.canSend();
            this.sendButton.title = s.sendButtonTooltip();
            this.sendButton.classList.toggle('waiting', s.isWaiting());
            this.undoButton.disabled = !s.canUndo();
            this.redoButton.disabled = !s.canRedo();
            this.renderText();
        } finally {
            this.rendering = false;
        }
    }

    renderText() {
        const details = $('textForm');
        if (!details || !details.open || this.textEdited) return;
        $('textArea').value = this.session.text();
    }

    portsChanged() {
        const select = this.portSelect;
        const ports = this.midi.outputs();
        const options = [new Option(PageTexts.noPort, '')];
        for (const p of ports) options.push(new Option(p.name, p.id));
        select.replaceChildren(...options);
        const chosen = this.midi.chosen();
        select.value = chosen ? chosen.id : '';
        this.session.setPortChosen(!!chosen);
        this.render();
    }

    setProblem(text) {
        const p = $('problem');
        if (p) p.textContent = text;
    }

    // ---- questions

    ask(token, kind, text) {
        this.questions.push({ token, kind, text });
        if (!this.openQuestion) this.showNextQuestion();
    }

    showNextQuestion() {
        const q = this.questions.shift();
        this.openQuestion = q || null;
        if (!q) return;
        const dialog = $('question');
        $('questionText').textContent = q.text;
        const buttons = { yesNoCancel: ['yes', 'no', 'cancel'], yesNo: ['yes', 'no'], ok: ['ok'] }[q.kind] || ['ok'];
        const row = $('questionButtons');
        row.replaceChildren(
            ...buttons.map((name) => {
                const b = element('button', { type: 'button', text: this.texts[name] });
                b.dataset.answer = name;
                b.addEventListener('click', () => this.answer(name));
                return b;
            }),
        );
        this.focusBefore = document.activeElement;
        dialog.showModal();
        row.firstChild.focus();
    }

    answer(name) {
        const q = this.openQuestion;
        if (!q) return;
        $('question').close();
        this.openQuestion = null;
        if (this.focusBefore && this.focusBefore.isConnected) this.focusBefore.focus();
        this.session.answer(q.token, name);
        if (!this.openQuestion) this.showNextQuestion();
    }

    quit() {
        // The built-in template was refused: nothing can be edited.
        $('panel').inert = true;
    }

    // ---- files

    folder(name) {
        return `${this.core.workingFolder()}/${name}`;
    }

    clearName(name) {
        const FS = this.core.FS;
        const path = this.folder(name);
        try {
            const stat = FS.stat(path);
            if (FS.isDir(stat.mode)) FS.rmdir(path);
            else FS.unlink(path);
        } catch {
            // Nothing of that name.
        }
    }

    putFile(name, bytes) {
        this.clearName(name);
        this.core.FS.writeFile(this.folder(name), bytes);
    }

    // A file the user offers, copied for the core to open: at most one byte more than a dump, so
    // a larger file is refused by its size ("wrong size") at once, however large, and never read.
    async putOffered(file) {
        const bytes = await file.slice(0, this.core.dumpSize() + 1).arrayBuffer();
        this.putFile(file.name, new Uint8Array(bytes));
    }

    // The bytes of a file the core wrote, for the user; the page keeps no copy.
    takeFile(name) {
        const bytes = this.core.FS.readFile(this.folder(name));
        this.clearName(name);
        return bytes;
    }

    chooseFile(token, request) {
        if (request.save) this.chooseSaveFile(token, request);
        else this.chooseOpenFile(token);
    }

    chooseOpenFile(token) {
        const input = $('openFile');
        input.value = '';
        let answered = false;
        const done = (name) => {
            if (answered) return;
            answered = true;
            input.onchange = input.oncancel = null;
            this.session.answerFile(token, name, false);
        };
        input.oncancel = () => done('');
        input.onchange = async () => {
            const file = input.files[0];
            if (!file) return done('');
            await this.putOffered(file);
            done(file.name);
            // The core has read it (or refused it unread): the copy goes.
            this.clearName(file.name);
        };
        input.click();
    }

    async chooseSaveFile(token, request) {
        const suggested = request.initialName || this.session.fileName() || PageTexts.defaultFileName;
        if (typeof window.showSaveFilePicker !== 'function') {
            // No file system access: a download named after the document.
            const written = this.session.answerFile(token, suggested, false);
            if (written) this.download(written);
            return;
        }
        let handle;
        try {
            handle = await window.showSaveFilePicker({
                suggestedName: suggested,
                types: [{ description: request.typeName, accept: { 'application/octet-stream': [this.texts.fileExtension] } }],
            });
        } catch {
            this.session.answerFile(token, '', false);
            return;
        }
        // The picker made the file under its name: the core saves under the same name, so the
        // title names the file the bytes go to.
        const written = this.session.answerFile(token, handle.name, true);
        if (!written) return;
        try {
            const out = await handle.createWritable();
            await out.write(this.takeFile(written));
            await out.close();
        } catch (e) {
            this.setProblem(`${handle.name}: ${e.message}`);
        }
    }

    download(name) {
        const bytes = this.takeFile(name);
        const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        const a = element('a', { href: url, download: name });
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(url), 0);
    }

    async dropped(e) {
        if (!e.dataTransfer || ![...e.dataTransfer.types].includes('Files')) return;
        e.preventDefault();
        // Only the first item counts, as on the desktop.
        const item = e.dataTransfer.items && e.dataTransfer.items[0];
        const entry = item && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
        const file = e.dataTransfer.files[0];
        if (entry && entry.isDirectory) {
            this.clearName(entry.name);
            this.core.FS.mkdir(this.folder(entry.name));
            this.session.openOffered(entry.name);
            return;
        }
        if (!file) return;
        await this.putOffered(file);
        this.session.openOffered(file.name);
    }

    // ---- the text form

    async copyText() {
        const status = $('textStatus');
        try {
            await navigator.clipboard.writeText($('textArea').value);
            status.textContent = PageTexts.textCopied;
        } catch (e) {
            status.textContent = e.message;
        }
    }

    importText(text) {
        const status = $('textStatus');
        const error = this.session.importText(text);
        if (!error) {
            this.textEdited = false;
            status.textContent = PageTexts.textImported;
            this.renderText();
            return;
        }
        status.textContent = error;
        // Put the caret on the line the message names.
        const line = Number((/^line (\d+)/.exec(error) || [])[1]);
        if (line > 0) {
            const area = $('textArea');
            const lines = text.split('\n');
            const start = lines.slice(0, line - 1).reduce((n, l) => n + l.length + 1, 0);
            area.focus();
            area.setSelectionRange(start, start + (lines[line - 1] || '').length);
        }
    }

    // ---- sending, timers, keys

    send() {
        if (this.session.canSend()) this.session.send();
    }

    startTimer(id, ms) {
        this.timers.set(
            id,
            setTimeout(() => {
                this.timers.delete(id);
                this.session.timerTick(id);
            }, ms),
        );
    }

    stopTimer(id) {
        clearTimeout(this.timers.get(id));
        this.timers.delete(id);
    }

    keyDown(e) {
        if (this.openQuestion || e.altKey) return;
        const onProgram = document.activeElement === this.programSelect;
        if (onProgram && ((e.shiftKey && e.key === 'F10') || e.key === 'ContextMenu')) {
            e.preventDefault();
            this.showProgramMenu();
            return;
        }
        if (!(e.ctrlKey || e.metaKey)) return;
        const s = this.session;
        const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
        // In the text form, undo and redo are the text's own.
        if (e.target instanceof HTMLTextAreaElement && (key === 'z' || key === 'y')) return;
        let handled = true;
        if (key === 'z') e.shiftKey ? s.redo() : s.undo();
        else if (e.shiftKey) handled = false;
        else if (key === 'y') s.redo();
        else if (key === 'o') s.open();
        else if (key === 's') s.save();
        else if (key === 'Enter') this.send();
        else if (key === 'PageUp') s.selectProgram(s.currentProgram() - 1);
        else if (key === 'PageDown') s.selectProgram(s.currentProgram() + 1);
        else handled = false;
        if (handled) e.preventDefault();
    }
}

async function main() {
    const status = $('loading');
    status.textContent = PageTexts.loading;
    let core;
    try {
        core = await createTorvexCore();
    } catch (e) {
        status.textContent = `${PageTexts.loadFailed} (${e.message})`;
        return;
    }
    performance.mark('torvex-core-loaded');
    const page = new EditorPage(core);
    page.build();
    page.session.start();
    page.render();
    status.remove();
    $('panel').hidden = false;
    $('editor').removeAttribute('aria-busy');
    document.documentElement.dataset.ready = 'true';
    performance.mark('torvex-interactive');
    // For the page's tests and the figures script: the session behind the page.
    window.torvexPage = page;
}

main();
