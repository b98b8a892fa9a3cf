// The page in Debian's chromium with the browser's own Web MIDI, on the kernel's MIDI ports: run
// inside the test machine of tests/vm (run-vm-tests.sh --host-root), never on the host. Nothing is
// faked: the companion serves the page, the permission is granted as a user's "Allow" is (CDP
// Browser.grantPermissions), the user chooses a port, presses SEND and answers Yes, and what
// arrives at the port's raw MIDI device (vm_raw_midi_reader) must be the page's saved dump, byte
// for byte: at a virmidi port, and through the USB-MIDI gadget (chromium -> snd-usb-audio ->
// dummy_hcd -> f_midi, read on the gadget side). A port gone during a send gives the page's
// sentence. The figures of the slow-interface model are printed with the prefix "web-midi:".

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { readFileSync, readdirSync, existsSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { launch, answer, question, hex, sleep, until } from './lib.mjs';
import { PageTexts } from '../js/texts.mjs';

const run = promisify(execFile);
const env = (name) => {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set: run this through the test machine (ctest -R vm_chromium_web_midi)`);
    return value;
};
const webDir = env('TORVEX_VMTEST_WEB_DIR');
const cli = env('TORVEX_VMTEST_CLI');
const reader = env('TORVEX_VMTEST_READER');
const gadget = env('TORVEX_VMTEST_GADGET');
const downloads = '/tmp/downloads';
const DumpSize = 690;


// Chromium lists a card's ports only once udev has said the card is ready; the machine runs no
// udev daemon, so its database says so for every card there is.
function cardsReady() {
    mkdirSync('/run/udev/data', { recursive: true });
    for (const card of readdirSync('/proc/asound').filter((n) => /^card\d+$/.test(n)))
        writeFileSync(`/run/udev/data/+sound:${card}`, 'E:SOUND_INITIALIZED=1\n');
}

// Starts the reader on a raw MIDI device (vm_raw_midi_reader's DEVICE) for a number of sends;
// resolves once it takes bytes in, to {next()}: next() is a promise of the next send's {bytes,
// figures}.
async function startReader(device, out, sends = 1) {
    const child = spawn(reader, [device, String(DumpSize), out, '240000', String(sends)], { stdio: ['ignore', 'pipe', 'inherit'] });
    const results = [];
    const waiting = [];
    let failed = null;
    let ready = false;
    let read = 0;
    let text = '';
    const settle = () => {
        while (waiting.length && (results.length || failed)) {
            const w = waiting.shift();
            if (results.length) w.resolve(results.shift());
            else w.reject(failed);
        }
    };
    child.stdout.on('data', (d) => {
        text += d;
        for (let i; (i = text.indexOf('\n')) >= 0; text = text.slice(i + 1)) {
            const line = text.slice(0, i);
            if (line === 'ready') ready = true;
            const m = line.match(/bytes (\d+) blocks (\d+) span_ms ([\d.]+) lost_wire (\d+) lost_half (\d+)/);
            if (!m) continue;
            const file = sends === 1 ? out : `${out}.${++read}`;
            results.push({
                bytes: readFileSync(file),
                figures: { bytes: +m[1], blocks: +m[2], spanMs: +m[3], lostWire: +m[4], lostHalf: +m[5] },
            });
        }
        settle();
    });
    child.on('exit', (status) => {
        failed = new Error(`the reader of ${device} ended with status ${status}`);
        settle();
    });
    await until(`the reader of ${device}`, () => ready || failed, 10000);
    if (failed) throw failed;
    readers.push(child);
    return { next: () => new Promise((resolve, reject) => (waiting.push({ resolve, reject }), settle())) };
}

let server;
let url;
let browser;
let gadgetReader;
const readers = [];
const table = [];

before(async () => {
    try {
        await setUp();
    } catch (e) {
        // A thrown protocol error may be a plain object: say what it is.
        console.log(`web-midi: the set-up failed: ${e?.stack || JSON.stringify(e) || e}`);
        throw e;
    }
});

async function setUp() {
    // The gadget is made by the machine's init; plugged in, both its sides' cards appear.
    console.log('web-midi: plugging the gadget');
    await run(gadget, ['plug']);
    await until('the gadget cards', () =>
        existsSync('/proc/asound/GadgetSide') && readFileSync('/proc/asound/seq/clients', 'utf8').includes('Gadget MIDI'),
    );
    cardsReady();
    // The gadget side's raw MIDI input has one reader at a time; chromium's sequencer would take
    // it for itself when the first page gets MIDI access, so it is taken first: for the page's
    // send and the companion's two.
    gadgetReader = await startReader('card:GadgetSide', '/tmp/usb', 3);

    server = spawn(cli, ['web', '--root', webDir, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    server.stdout.on('data', (d) => (out += d));
    url = await until('the companion\'s address', () => out.match(/^http:\/\/127\.0\.0\.1:\d+\//m)?.[0], 20000);

    // Software emulation: the browser's start alone takes 20 to 40 s.
    console.log(`web-midi: the companion serves ${url}; starting chromium`);
    browser = await launch([], { timeout: 180000, protocolTimeout: 180000 });
    console.log('web-midi: chromium started');
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Browser.grantPermissions', { origin: new URL(url).origin, permissions: ['midi', 'midiSysex'] });
    rmSync(downloads, { recursive: true, force: true });
    mkdirSync(downloads);
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
}

after(async () => {
    if (table.length) {
        console.log('web-midi: bytes lost of 690 by a 64-byte interface (at 31250 baud / at half that), USB-MIDI gadget');
        for (const r of table)
            console.log(`web-midi:   ${r.method.padEnd(28)} ${String(r.lostWire).padStart(4)} / ${String(r.lostHalf).padStart(4)}` +
                `   arrived over ${r.spanMs.toFixed(1).padStart(6)} ms in ${r.blocks} blocks`);
    }
    // A failed test leaves a reader waiting for sends that never come.
    for (const child of readers) child.kill();
    await browser?.close();
    server?.kill('SIGTERM');
});

// The page, loaded from the companion.
async function servedPage() {
    const page = await browser.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(e.message));
    // The save picker of headless chromium cancels at once: the page's download is its save here.
    await page.evaluateOnNewDocument(() => {
        delete window.showSaveFilePicker;
        delete Window.prototype.showSaveFilePicker;
    });
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 30000 });
    page.texts = await page.evaluate(() => ({ ...window.torvexPage.texts }));
    return page;
}

// The page with one edit (program 1's type) so the dump is not the template; saved with file
// SAVE, which a browser without a save picker turns into a download.
async function editedAndSaved(name) {
    const page = await servedPage();
    await page.select('#programType', await page.$eval('#programType', (s) => s.options[s.options.length - 1].value));
    const download = path.join(downloads, PageTexts.defaultFileName);
    rmSync(download, { force: true });
    await page.click('#save');
    const saved = await until('the download', () => existsSync(download) && readFileSync(download).length === DumpSize && readFileSync(download));
    const file = path.join('/tmp', name);
    writeFileSync(file, saved);
    await run(cli, ['check', file]);
    assert.equal(hex(saved), hex(await page.evaluate(() => Array.from(window.torvexPage.session.dump()))));
    return { page, saved, file };
}

const sendText = async (page) => page.$eval('#send', (b) => ({ text: b.textContent, disabled: b.disabled }));

// Opens the port list as a user does (the page asks for MIDI access then), waits for the port
// whose name matches, and chooses it; SEND is then ready.
async function choosePort(page, match) {
    await page.click('#port');
    const name = await until(`a port matching ${match}`, () =>
        page.$$eval('#port option', (os) => os.map((o) => o.textContent)).then((names) => names.find((n) => match.test(n))),
    );
    await page.select('#port', await page.$$eval('#port option', (os, n) => os.find((o) => o.textContent === n).value, name));
    assert.deepEqual(await sendText(page), { text: 'SEND', disabled: false }, 'SEND ready once a port is chosen');
    return name;
}

// SEND and Yes; then the button waits for the device, and is ready again after the store time.
async function sendAndWait(page) {
    await page.click('#send');
    assert.equal((await question(page)).text, page.texts.sendQuestion);
    await answer(page, 'Yes');
    assert.equal((await sendText(page)).disabled, true, 'no second send while the first is on the way');
    await until('the waiting state', async () => (await sendText(page)).text === page.texts.waitingText, 5000);
    assert.equal((await sendText(page)).disabled, true);
    await until('SEND ready again', async () => {
        const s = await sendText(page);
        return s.text === 'SEND' && !s.disabled;
    }, 12000);
    assert.equal(await page.$eval('#problem', (p) => p.textContent), '');
}

test('SEND to a virmidi port: the raw MIDI device gets the saved dump, byte for byte', async () => {
    const { page, saved } = await editedAndSaved('virmidi.syx');
    const port = await choosePort(page, /^VirMIDI 0-0$/);
    const arrived = (await startReader('card:VirMIDI', '/tmp/virmidi.bin')).next();
    await sendAndWait(page);
    const { bytes, figures } = await arrived;
    assert.equal(bytes.length, DumpSize, `${port}: ${bytes.length} bytes arrived`);
    assert.equal(hex(bytes), hex(saved), 'what arrived is the saved file');
    assert.deepEqual(page.errors, []);
    console.log(`web-midi: ${port}: ${figures.bytes} bytes in ${figures.blocks} blocks over ${figures.spanMs} ms`);
    await page.close();
});

test('SEND through the USB-MIDI gadget, beside the companion\'s sends', async () => {
    const { page, saved, file } = await editedAndSaved('usb.syx');
    const port = await choosePort(page, /Gadget MIDI/);
    const reading = gadgetReader.next();
    await sendAndWait(page);
    const { bytes, figures } = await reading;
    assert.equal(hex(bytes), hex(saved), `${port}: what arrived at the gadget is the saved file`);
    table.push({ method: 'page (chromium)', ...figures });

    // The companion's paced send of the same file, at normal and at half speed.
    const ports = (await run(cli, ['ports'])).stdout.split('\n').map((l) => l.slice(2));
    const cliPort = ports.find((n) => n.includes('Gadget MIDI'));
    assert.ok(cliPort, `the companion lists the gadget: ${ports.join(' | ')}`);
    for (const speed of ['100', '50']) {
        const got = gadgetReader.next();
        await run(cli, ['send', file, '--port', cliPort, '--speed', speed, '--no-wait']);
        const r = await got;
        assert.equal(hex(r.bytes), hex(saved), `the companion at ${speed} %`);
        table.push({ method: `companion --speed ${speed}`, ...r.figures });
    }
    const [pageRow, , halfRow] = table;
    assert.ok(pageRow.lostHalf > 0, 'the page\'s burst overruns the half-speed interface');
    assert.ok(halfRow.lostHalf < pageRow.lostHalf, 'the companion at half speed loses less there than the page');

    assert.deepEqual(page.errors, []);
    await page.close();
});

// A port that goes away while the bytes are on the way: a program's own sequencer port (the hot-plug
// soak's receiver) that deletes itself the moment the first bytes reach it, as a cable pulled
// during the dump. (A USB device unplugged while chromium has it open ends the whole browser in
// this machine, which runs no udev daemon.)
test('a port gone during the send gives the page\'s sentence and the send error', async () => {
    const page = await servedPage();
    const device = spawn(env('TORVEX_VMTEST_RECEIVER'), ['Pulled Device', 'Pulled Port'], { stdio: ['pipe', 'pipe', 'inherit'] });
    let firstBytesAt = 0;
    device.stdout.once('data', () => {
        firstBytesAt = Date.now();
        device.stdin.end(); // the port goes
    });
    const port = await choosePort(page, /Pulled Port/);
    await page.click('#send');
    await page.waitForSelector('#question[open]');
    const yesAt = Date.now();
    await answer(page, 'Yes');
    await until('the port\'s sentence', async () => (await page.$eval('#problem', (p) => p.textContent)) === PageTexts.portVanished, 10000);
    console.log(`web-midi: the port went ${firstBytesAt - yesAt} ms after Yes; the page said so`);
    await page.waitForSelector('#question[open]');
    assert.equal((await question(page)).text, page.texts.sendError);
    await answer(page, 'OK');
    await until('the port gone from the list', async () =>
        !(await page.$$eval('#port option', (os) => os.map((o) => o.textContent))).includes(port),
    );
    assert.equal((await sendText(page)).disabled, true, 'no port, no SEND');
    assert.deepEqual(page.errors, []);
    device.kill();
    await page.close();
});
