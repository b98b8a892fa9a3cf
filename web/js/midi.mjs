// Web MIDI for the page: access asked for only when the user first wants a port, the live list
// of output ports, the chosen port remembered by name, and sends paced at the MIDI wire's speed.

import { PageTexts } from './texts.mjs';

const RememberedPortKey = 'torvex-midi5.port';

export class MidiPorts {
    // onChange(): the list or the chosen port changed. onProblem(text): a sentence for the user
    // ('' clears it). msPerByte: the wire time of one byte.
    constructor({ onChange, onProblem, msPerByte }) {
        this.onChange = onChange;
        this.onProblem = onProblem;
        this.msPerByte = msPerByte;
        this.access = null;
        this.asking = null;
        this.chosenId = '';
        // When the wire is free again: a send never starts before the previous one has left.
        this.wireFreeAt = 0;
        this.sending = null;
    }

    get remembered() {
        try {
            return localStorage.getItem(RememberedPortKey) || '';
        } catch {
            return '';
        }
    }

    remember(name) {
        try {
            if (name) localStorage.setItem(RememberedPortKey, name);
        } catch {
            // Storage refused (private mode): the choice lasts as long as the page.
        }
    }

    // Asks for MIDI access once; resolves to true when the page has it. Every failure gets its
    // sentence.
    ensureAccess() {
        if (this.access) return Promise.resolve(true);
        if (this.asking) return this.asking;
        if (!window.isSecureContext) {
            this.onProblem(PageTexts.notSecure);
            return Promise.resolve(false);
        }
        if (typeof navigator.requestMIDIAccess !== 'function') {
            this.onProblem(PageTexts.noWebMidi);
            return Promise.resolve(false);
        }
        this.asking = navigator.requestMIDIAccess({ sysex: true }).then(
            (access) => {
                this.access = access;
                this.asking = null;
                access.addEventListener('statechange', () => this.refresh());
                this.onProblem('');
                this.refresh();
                return true;
            },
            () => {
                this.asking = null;
                this.onProblem(PageTexts.permissionRefused);
                return false;
            },
        );
        return this.asking;
    }

    // The connected output ports, [{id, name}], in the browser's order.
    outputs() {
        const list = [];
        if (!this.access) return list;
        for (const port of this.access.outputs.values())
            if (port.state !== 'disconnected') list.push({ id: port.id, name: port.name });
        return list;
    }

    chosen() {
        return this.chosenId ? this.port(this.chosenId) : null;
    }

    port(id) {
        if (!this.access) return null;
        const port = this.access.outputs.get(id);
        return port && port.state !== 'disconnected' ? port : null;
    }

    choose(id) {
        const port = id ? this.port(id) : null;
        this.chosenId = port ? port.id : '';
        if (port) this.remember(port.name);
        this.onChange();
    }

    // After a change of the port list: the chosen port stays while it is there; without one the
    // remembered port is chosen again when it appears.
    refresh() {
        if (this.chosenId && !this.port(this.chosenId)) this.chosenId = '';
        if (!this.chosenId) {
            const name = this.remembered;
            const again = name ? this.outputs().find((p) => p.name === name) : null;
            if (again) this.chosenId = again.id;
        }
        if (this.sending && !this.port(this.sending.portId)) this.sending.vanished();
        this.onChange();
    }

    // Sends bytes (complete MIDI messages) to the chosen port, paced at the wire's speed: it is
    // scheduled no earlier than the previous send has left the wire, and counts as sent once its
    // own last byte has left. done(true) then, done(false) when the port went away meanwhile (the
    // sentence for it is given) or refused the bytes.
    send(bytes, done) {
        const port = this.chosen();
        if (!port || this.sending) {
            done(false);
            return;
        }
        const now = performance.now();
        const at = Math.max(now, this.wireFreeAt);
        const wireMs = bytes.length * this.msPerByte;
        let finished = false;
        let timer = 0;
        const finish = (ok) => {
            if (finished) return;
            finished = true;
            clearTimeout(timer);
            this.sending = null;
            done(ok);
        };
        this.sending = {
            portId: port.id,
            vanished: () => {
                this.onProblem(PageTexts.portVanished);
                finish(false);
            },
        };
        try {
            port.send(bytes, at);
        } catch {
            // A port that closed under us refuses the bytes.
            this.sending = null;
            if (!this.port(port.id)) this.onProblem(PageTexts.portVanished);
            done(false);
            return;
        }
        this.wireFreeAt = at + wireMs;
        timer = setTimeout(() => {
            if (this.port(port.id)) finish(true);
            else this.sending && this.sending.vanished();
        }, Math.ceil(this.wireFreeAt - now));
    }
}
