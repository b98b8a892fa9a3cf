// What the page's browser tests share: the companion's web server (or a small static one) for the
// assembled page, Debian's headless chromium through puppeteer-core, and the fakes put into the
// page before its own scripts run (Web MIDI, the clock, the save picker).

import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { readFile, stat } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { before, after } from 'node:test';

const Types = {
    '.html': 'text/html; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.json': 'application/json',
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls COND every 50 ms until it gives a true value, which it returns; fails after MS
// milliseconds naming WHAT.
export async function until(what, cond, ms = 20000) {
    const end = Date.now() + ms;
    for (;;) {
        const value = await cond();
        if (value) return value;
        if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
        await sleep(50);
    }
}

// Serves folder on 127.0.0.1 at a free port; resolves to {url, close}.
export async function serve(folder) {
    const root = path.resolve(folder);
    const server = createServer(async (req, res) => {
        const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
        let file = path.join(root, rel);
        if (!file.startsWith(root)) {
            res.writeHead(403).end();
            return;
        }
        try {
            if ((await stat(file)).isDirectory()) file = path.join(file, 'index.html');
            const body = await readFile(file);
            res.writeHead(200, { 'Content-Type': Types[path.extname(file)] || 'application/octet-stream' });
            res.end(body);
        } catch {
            res.writeHead(404).end();
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((resolve) => server.close(resolve)),
    };
}

// Serves folder with the companion's own server ("torvex-midi5-cli web" at cli), so that the page
// is tested with the headers users get (its Content-Security-Policy above all); resolves to
// {url, close} once the server has printed its address.
export async function serveWithCompanion(cli, folder) {
    const child = spawn(cli, ['web', '--port', '0', '--root', path.resolve(folder)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let notes = '';
    child.stderr.on('data', (d) => (notes += d));
    const url = await new Promise((resolve, reject) => {
        createInterface({ input: child.stdout }).once('line', resolve);
        child.once('exit', (code) => reject(new Error(`torvex-midi5-cli web ended with status ${code}: ${notes}`)));
    });
    return {
        url,
        close: () =>
            new Promise((resolve) => {
                if (child.exitCode !== null) return resolve();
                child.once('exit', resolve);
                child.kill('SIGTERM');
            }),
    };
}

export function chromiumPath() {
    for (const p of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'])
        if (p && existsSync(p)) return p;
    throw new Error('chromium is missing (scripts/install-deps.sh web)');
}

// options: more of puppeteer's launch options (a longer timeout in an emulated machine).
export async function launch(extraArgs = [], options = {}) {
    return puppeteer.launch({
        executablePath: chromiumPath(),
        headless: true,
        args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', ...extraArgs],
        ...options,
    });
}

// Runs in the page before its scripts. options: {midi: {ports: [names], refuse}, fakeClock,
// savePicker, noWebMidi, insecure}. Everything the test reads or drives is under window.__test.
function pageFakes(options) {
    const test = (window.__test = { sends: [], saved: [], midiRequests: 0 });

    if (options.fakeClock) {
        // A clock the test moves: performance.now, setTimeout and clearTimeout of the page.
        let now = 1000;
        let nextId = 1;
        const due = new Map();
        const realNow = performance.now.bind(performance);
        performance.now = () => now;
        window.setTimeout = (fn, ms = 0, ...args) => {
            const id = nextId++;
            due.set(id, { at: now + Math.max(0, Number(ms) || 0), fn: () => fn(...args) });
            return id;
        };
        window.clearTimeout = (id) => due.delete(id);
        test.clock = {
            now: () => now,
            realNow,
            pending: () => [...due.values()].map((t) => t.at - now),
            // Moves the clock by ms, running every timer that falls due on the way, in order.
            advance(ms) {
                const end = now + ms;
                for (;;) {
                    let first = null;
                    for (const [id, t] of due) if (t.at <= end && (!first || t.at < first[1].at)) first = [id, t];
                    if (!first) break;
                    due.delete(first[0]);
                    now = Math.max(now, first[1].at);
                    first[1].fn();
                }
                now = end;
            },
        };
    }

    if (options.noWebMidi) delete Navigator.prototype.requestMIDIAccess;
    if (options.insecure) Object.defineProperty(window, 'isSecureContext', { get: () => false });

    if (options.midi) {
        // A MIDIAccess as the Web MIDI API has it: outputs as a map-like, statechange events,
        // MIDIOutput.send(data, timestamp) checking, as browsers do, that the data are complete
        // MIDI messages.
        const access = new EventTarget();
        const outputs = new Map();
        access.outputs = outputs;
        access.inputs = new Map();
        access.sysexEnabled = true;
        const validate = (data) => {
            let i = 0;
            while (i < data.length) {
                const status = data[i];
                if (status < 0x80) throw new TypeError(`Running status is not allowed at index ${i}`);
                if (status === 0xf7) throw new TypeError(`Unexpected end of system exclusive message at index ${i}`);
                if (status === 0xf0) {
                    let j = i + 1;
                    while (j < data.length && data[j] !== 0xf7) {
                        if (data[j] >= 0x80 && data[j] < 0xf8)
                            throw new TypeError(`System exclusive message contains a status byte at index ${j}`);
                        ++j;
                    }
                    if (j >= data.length) throw new TypeError('System exclusive message is not ended');
                    i = j + 1;
                } else {
                    const lengths = { 0x8: 3, 0x9: 3, 0xa: 3, 0xb: 3, 0xc: 2, 0xd: 2, 0xe: 3 };
                    i += lengths[status >> 4] || 1;
                }
            }
        };
        let nextPort = 1;
        test.midi = {
            addPort(name) {
                const port = {
                    id: `out-${nextPort++}`,
                    name,
                    manufacturer: 'Test',
                    type: 'output',
                    version: '1',
                    state: 'connected',
                    connection: 'closed',
                    send(data, timestamp) {
                        if (this.state !== 'connected') throw new DOMException('The port is disconnected.', 'InvalidStateError');
                        const bytes = Array.from(data);
                        validate(bytes);
                        test.sends.push({ port: name, bytes, timestamp, at: performance.now() });
                    },
                    addEventListener() {},
                    removeEventListener() {},
                };
                outputs.set(port.id, port);
                access.dispatchEvent(Object.assign(new Event('statechange'), { port }));
                return port.id;
            },
            removePort(name) {
                for (const [id, port] of outputs) {
                    if (port.name !== name) continue;
                    port.state = 'disconnected';
                    outputs.delete(id);
                    access.dispatchEvent(Object.assign(new Event('statechange'), { port }));
                }
            },
        };
        for (const name of options.midi.ports || []) test.midi.addPort(name);
        navigator.requestMIDIAccess = (opts) => {
            test.midiRequests++;
            test.midiOptions = opts;
            if (options.midi.refuse) return Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
            return Promise.resolve(access);
        };
    }

    if (options.savePicker) {
        // The file system access picker: answers with options.savePicker (a name; null cancels) and
        // records what the page writes.
        window.showSaveFilePicker = async (pickerOptions) => {
            test.pickerOptions = pickerOptions;
            const name = test.nextSaveName === undefined ? options.savePicker : test.nextSaveName;
            if (name === null) throw new DOMException('The user aborted a request.', 'AbortError');
            return {
                name,
                async createWritable() {
                    const chunks = [];
                    return {
                        async write(data) {
                            chunks.push(...new Uint8Array(data));
                        },
                        async close() {
                            test.saved.push({ name, bytes: chunks });
                        },
                    };
                },
            };
        };
    }
}

// A new page with the fakes, loaded and ready (the editor drawn).
export async function openPage(browser, url, options = {}) {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => {
        if (m.type() === 'error') errors.push(m.text());
    });
    if (options.viewport) await page.setViewport(options.viewport);
    if (options.dark) await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
    await page.evaluateOnNewDocument(pageFakes, options);
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 15000 });
    page.errors = errors;
    return page;
}

export function hex(bytes) {
    return Buffer.from(bytes).toString('hex');
}

// The page's dump, as bytes.
export async function pageDump(page) {
    return page.evaluate(() => Array.from(window.torvexPage.session.dump()));
}

// The open question: {text, buttons: [names]}, or null.
export async function question(page) {
    return page.evaluate(() => {
        const d = document.getElementById('question');
        if (!d.open) return null;
        return {
            text: document.getElementById('questionText').textContent,
            buttons: [...d.querySelectorAll('button')].map((b) => b.textContent),
        };
    });
}

export async function answer(page, buttonText) {
    const buttons = await page.$$('#question[open] button');
    for (const b of buttons) {
        if ((await b.evaluate((e) => e.textContent)) === buttonText) {
            await b.click();
            return;
        }
    }
    throw new Error(`no button "${buttonText}" in the open question`);
}

// The select of a control of the layout by name, its shown option text.
export async function shown(page, name) {
    return page.$eval(`#${name}`, (s) => s.options[s.selectedIndex]?.textContent ?? '');
}

// Opens the text form as a user does, by its summary, and waits for the page to fill it: the
// browser reports the opening (the toggle event) in a task of its own, after the click returns.
export async function openTextForm(page) {
    await page.click('#textForm summary');
    await page.waitForFunction(() => document.querySelector('#textArea').value !== '');
}

// For the tests of one file: serves the assembled page (TORVEX_WEB_DIR) with the companion
// (TORVEX_CLI) when it is given, else with the small server above, and starts a browser before
// the first test, hands both to use(server, browser), and closes them after the last test.
export function withServedPage(use) {
    let server;
    let browser;
    before(async () => {
        const cli = process.env.TORVEX_CLI;
        server = cli ? await serveWithCompanion(cli, process.env.TORVEX_WEB_DIR) : await serve(process.env.TORVEX_WEB_DIR);
        browser = await launch();
        use(server, browser);
    });
    after(async () => {
        await browser?.close();
        await server?.close();
    });
}
